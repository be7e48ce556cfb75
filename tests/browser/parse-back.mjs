// The browser mode's serializer against the browser's own HTML parser: in
// headless chromium, trees of elements that scripts could build (any
// nesting of a wide set of HTML elements, text, SVG and MathML) are each
// written by webcrate's serializer as built into the program and parsed
// back with DOMParser; the parsed tree must be the built one, element for
// element (stand-ins read as what they stand for, the boxes the serializer
// makes unwrapped, what it leaves out on purpose left out of both).
//
//   node tests/browser/parse-back.mjs build/BrowserScripts.cpp [trees]
//
// The trees come from fixed seeds, so a failure names one that repeats.
import fs from 'node:fs';
import { chromium } from 'playwright-core';
import { findChromium, launchArgs } from './lib/launch.mjs';

const [scripts, count = '5000'] = process.argv.slice(2);
if (!scripts) {
  console.error('usage: node parse-back.mjs <build>/BrowserScripts.cpp [trees]');
  process.exit(2);
}
const built = fs.readFileSync(scripts, 'utf8').match(/kSerializerScript = R"webcrate_js\(([\s\S]*?)\)webcrate_js"/);
if (!built) throw new Error(`${scripts} holds no serializer: is it the BrowserScripts.cpp of a build?`);

// Runs in the page: builds tree after tree in the body, writes each and
// parses it back; returns the trees that came back otherwise.
function check({ serializer, trees }) {
  const serializeDocument = (0, eval)(`(${serializer})`);
  const NAMES = ['p', 'div', 'a', 'li', 'ul', 'ol', 'dd', 'dt', 'dl', 'form', 'button', 'h1', 'h2', 'h3', 'table',
    'caption', 'colgroup', 'col', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'span', 'b', 'i', 'em', 'u', 'big',
    'font', 'nobr', 'select', 'option', 'optgroup', 'datalist', 'hr', 'br', 'img', 'image', 'input', 'textarea',
    'label', 'fieldset', 'legend', 'section', 'main', 'address', 'center', 'search', 'menu', 'details', 'summary',
    'dialog', 'figure', 'pre', 'listing', 'xmp', 'plaintext', 'title', 'style', 'iframe', 'noembed', 'noframes',
    'object', 'embed', 'marquee', 'applet', 'ruby', 'rt', 'rp', 'template', 'slot', 'frameset', 'frame', 'html',
    'head', 'body', 'area', 'wbr', 'keygen', 'param', 'source', 'track', 'video', 'picture', 'canvas', 'sub',
    'x-widget', 'constructor', 'svg', 'math'];
  const CHILDLESS = new Set(['input', 'col', 'img', 'br', 'embed', 'area', 'wbr', 'keygen', 'param', 'source',
    'track', 'canvas', 'iframe', 'title', 'textarea', 'image', 'frame']);
  let seed = 1;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
  const make = (name) => {
    if (name === 'svg') return document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    if (name === 'math') return document.createElementNS('http://www.w3.org/1998/Math/MathML', 'math');
    return document.createElement(name);
  };
  const grow = (parent, depth) => {
    for (let i = random(4); i > 0; --i) {
      if (random(5) === 0) {
        parent.append(random(2) ? 'text' : ' ');
        continue;
      }
      const element = make(NAMES[random(NAMES.length)]);
      parent.append(element);
      if (depth < 5 && !CHILDLESS.has(element.localName) && !['plaintext', 'object'].includes(element.localName)) {
        grow(element, depth + 1);
      }
    }
  };
  const outline = (root) => {
    const lines = [];
    const walk = (parent, depth) => {
      for (let node = parent.firstChild; node; node = node.nextSibling) {
        if (node.nodeType !== Node.ELEMENT_NODE) continue;
        if (node.hasAttribute('data-webcrate-made')) {
          walk(node, depth);
          continue;
        }
        const name = node.getAttribute('data-webcrate-for') || node.localName;
        if (name === 'style') continue;
        lines.push(`${'  '.repeat(depth)}${name}`);
        if (name === 'template') walk(node.content, depth + 1);
        else if (!CHILDLESS.has(name)) walk(node, depth + 1);
      }
    };
    walk(root, 0);
    return lines.join('\n');
  };
  const failed = [];
  for (let tree = 1; tree <= trees; ++tree) {
    seed = tree;
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    grow(host, 0);
    const html = serializeDocument.call(document, { url: location.href, fonts: [], sheets: {}, made: [] });
    const back = new DOMParser().parseFromString(html, 'text/html');
    const want = outline(document.body);
    const got = outline(back.body);
    if (want !== got) failed.push({ tree, want, got });
  }
  return failed;
}

const browser = await chromium.launch({ executablePath: findChromium(), args: launchArgs() });
try {
  const page = await browser.newPage();
  await page.setContent('<!DOCTYPE html><html><head></head><body></body></html>');
  const trees = Number(count);
  const failed = await page.evaluate(check, { serializer: built[1], trees });
  for (const { tree, want, got } of failed.slice(0, 5)) {
    console.log(`FAIL tree ${tree} parses back otherwise\n  built:\n${want.replace(/^/gm, '    ')}\n  parsed:\n${got.replace(/^/gm, '    ')}`);
  }
  console.log(`parse-back: ${trees - failed.length} of ${trees} script-built trees parse back into themselves`);
  process.exitCode = failed.length ? 1 : 0;
} finally {
  await browser.close();
}
