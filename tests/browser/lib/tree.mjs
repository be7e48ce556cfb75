// The element tree of a rendered document as an outline, one element a
// line, so that the live DOM of a page that scripts build can be compared
// with the tree the browser's parser builds from its archive. The live side
// leaves out what the archive leaves out on purpose, as it rendered
// nothing: scripts, <noscript> but as an <object>'s fallback, a canvas's
// fallback content, children of void elements and of <template> itself,
// elements in a title, textarea or frame, what the parser would move out of
// <head>, and HTML elements straight in SVG. The archive side reads the
// serializer's own marks (a stand-in names the element it stands for;
// boxes it made are unwrapped). Metadata elements (style, link, meta, base)
// are left out on both sides: the serializer writes sheets its own way and
// the parser keeps them wherever they stand.

// Runs in the page: `side` is 'live' or 'archive'.
function outline(side) {
  const HTML = 'http://www.w3.org/1999/xhtml';
  const VOID = new Set(['area', 'base', 'basefont', 'bgsound', 'br', 'col', 'embed', 'frame', 'img', 'input',
    'keygen', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
  const IN_HEAD = new Set(['base', 'basefont', 'bgsound', 'link', 'meta', 'title', 'noscript', 'noframes', 'style',
    'script', 'template']);
  const METADATA = new Set(['style', 'link', 'meta', 'base']);
  const lines = [];
  const walk = (parent, depth) => {
    const html = parent.nodeType === Node.ELEMENT_NODE && parent.namespaceURI === HTML;
    for (let node = parent.firstChild; node; node = node.nextSibling) {
      if (node.nodeType !== Node.ELEMENT_NODE) continue;
      const ownHtml = node.namespaceURI === HTML;
      let name = ownHtml ? node.localName : `${node.prefix || node.namespaceURI.split('/').pop()}:${node.localName}`;
      if (ownHtml && METADATA.has(name)) continue;
      if (side === 'live') {
        if (node.localName === 'script') continue;
        if (html && parent.localName === 'head' && !(ownHtml && IN_HEAD.has(name))) continue;
        const svgParent = parent.namespaceURI === 'http://www.w3.org/2000/svg' && parent.localName !== 'foreignObject';
        if (ownHtml && svgParent) continue;
        if (ownHtml && name === 'noscript') {
          if (html && parent.localName === 'object') lines.push(`${'  '.repeat(depth)}noscript`);
          continue;
        }
      } else {
        if (node.hasAttribute('data-webcrate-made')) {
          walk(node, depth);
          continue;
        }
        if (node.hasAttribute('data-webcrate-for')) name = node.getAttribute('data-webcrate-for');
      }
      lines.push(`${'  '.repeat(depth)}${name}${node.id ? `#${node.id}` : ''}`);
      if (node.shadowRoot) {
        lines.push(`${'  '.repeat(depth + 1)}#shadow-root`);
        walk(node.shadowRoot, depth + 2);
      }
      if (ownHtml && name === 'template') {
        lines.push(`${'  '.repeat(depth + 1)}#content`);
        walk(node.content, depth + 2);
        continue;
      }
      const childless = ownHtml && (VOID.has(name) || ['canvas', 'iframe', 'title', 'textarea'].includes(name));
      if (side === 'live' && childless) continue;
      walk(node, depth + 1);
    }
  };
  walk(document, 0);
  return lines;
}

export async function elementOutline(page, side) {
  return page.evaluate(outline, side);
}

// The first place where the two outlines part, or null when they match.
export function outlineDifference(live, archive) {
  for (let i = 0; i < Math.max(live.length, archive.length); ++i) {
    if (live[i] === archive[i]) continue;
    const context = live.slice(Math.max(0, i - 3), i).map((line) => `         ${line}`).join('\n');
    return `element tree differs at element ${i + 1}: live "${(live[i] ?? '(end)').trim()}", ` +
      `archive "${(archive[i] ?? '(end)').trim()}", after\n${context}`;
  }
  return null;
}
