// Writes a document as it now stands as one HTML text that, opened with
// scripts off, shows what the page shows with them on. Called on the
// document, in a world of its own so the page's scripts cannot change what
// it calls, with one options object:
//   url:   the address the document was fetched from;
//   fonts: the fonts its scripts added through the FontFace API (as
//          record-fonts.js reported them);
//   sheets: the text of each stylesheet as fetched, by address;
//   made:  the text each constructed stylesheet was made from, with its
//          rules as the CSSOM wrote them then (as record-sheets.js
//          reported them);
//   closedRoots: [{host, root}] for each closed shadow root (only the
//          protocol reaches those).
function serializeDocument({ url: fetchedUrl, fonts: addedFonts, sheets: fetchedSheets, made: madeSheets,
  closedRoots: closed }) {
  const closedRoots = new Map();
  for (const { host, root } of closed || []) closedRoots.set(host, root);
  const madeFrom = new Map();
  for (const { text, rules } of madeSheets || []) madeFrom.set(rules, text);

  const HTML = 'http://www.w3.org/1999/xhtml';
  const VOID = new Set(['area', 'base', 'basefont', 'bgsound', 'br', 'col', 'embed', 'frame', 'hr', 'img',
    'input', 'keygen', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
  const RAW_TEXT = new Set(['style', 'script', 'xmp', 'iframe', 'noembed', 'noframes', 'plaintext']);
  // Inputs whose value is what the reader typed or a script set, not the
  // markup's: written back as the value attribute. Never a password or a file.
  const VALUE_MODE = new Set(['text', 'search', 'url', 'tel', 'email', 'number', 'range', 'color', 'date',
    'month', 'week', 'time', 'datetime-local']);
  // Elements read as text whose element children a reader sees.
  const SHOWS_ELEMENTS = new Set(['xmp', 'noembed', 'noframes']);
  // Text where a comment between two text nodes would itself become text.
  const NO_COMMENTS = new Set([...RAW_TEXT, 'title', 'textarea']);

  // The parser's rules (parse-back.js, filled in by the build).
  const { IN_HEAD, nestingRefused, HTML_ISLANDS, drawnNowhere, WRAPPERS, fitsTablePart, wrappersFor, wrapperTag,
    wrapperName, standInStyle } = (@PARSER_RULES@)(HTML);

  // Every document is written by a writer of its own: the page, and the
  // documents of srcdoc frames, which go into their frame's attribute.
  const writeDocument = (doc, fetchedUrl, addedFonts) => {
    const out = [];
    const quirks = doc.compatMode === 'BackCompat';
    const escapeText = (s) => s.replace(/&/g, '&amp;').replace(/\u00a0/g, '&nbsp;')
      .replace(/</g, '&lt;').replace(/>/g, '&gt;');
    const escapeAttribute = (s) => s.replace(/&/g, '&amp;').replace(/\u00a0/g, '&nbsp;')
      .replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

    const rulesText = (sheet) => {
      try {
        return Array.from(sheet.cssRules, (rule) => rule.cssText).join('\n');
      } catch {
        return null;  // a cross-origin sheet keeps its own text
      }
    };
    // A <style> whose rules were changed through the CSSOM (insertRule,
    // CSS-in-JS) no longer says what applies: its rules are written instead.
    const styleText = (element) => {
      const text = element.textContent;
      const live = element.sheet && rulesText(element.sheet);
      if (live === null || live === undefined) return text;
      const probe = new CSSStyleSheet();
      try {
        probe.replaceSync(text);
      } catch {
        return live;
      }
      return rulesText(probe) === live ? text : live;
    };
    // The rules of a linked sheet a script changed, with their addresses made
    // absolute, as they no longer resolve against the sheet's own address
    // once they stand in the document; null while the rules still say what
    // the fetched text says.
    const changedLinkedRules = (element) => {
      const sheet = element.sheet;
      if (!sheet || !sheet.href) return null;
      const text = fetchedSheets[sheet.href.split('#')[0]];
      const live = rulesText(sheet);
      if (typeof text !== 'string' || live === null) return null;
      const probe = new CSSStyleSheet({ baseURL: sheet.href });
      try {
        probe.replaceSync(text);
      } catch {
        return null;
      }
      // replaceSync leaves out @import rules: the live sheet is compared
      // without its own.
      const imports = Array.from(sheet.cssRules).filter((rule) => rule instanceof CSSImportRule).length;
      const liveRules = Array.from(sheet.cssRules).slice(imports).map((rule) => rule.cssText).join('\n');
      if (rulesText(probe) === liveRules) return null;
      return live.replace(/url\("((?:[^"\\]|\\.)*)"\)/g, (all, address) => {
        try {
          return `url("${new URL(address, sheet.href).href}")`;
        } catch {
          return all;
        }
      });
    };

    // Adopted sheets apply after every sheet of their tree, in order.
    const writeAdopted = (tree) => {
      for (const sheet of tree.adoptedStyleSheets || []) {
        // The text a sheet was made from, while its rules are still what
        // that text made, says what the CSSOM may not be able to.
        const rules = rulesText(sheet);
        if (rules === null) continue;
        const text = madeFrom.has(rules) ? madeFrom.get(rules) : rules;
        const media = sheet.media && sheet.media.mediaText;
        out.push(media ? `<style media="${escapeAttribute(media)}">` : '<style>',
          text.replace(/<\/style/gi, '<\\/style'), '</style>');
      }
    };

    const tagName = (element) => (element.namespaceURI === HTML ? element.localName : element.tagName);

    const attributes = (element) => {
      const map = new Map();
      for (const attribute of element.attributes) {
        // Handlers have run; what they did is in the DOM.
        if (attribute.name.toLowerCase().startsWith('on')) continue;
        map.set(attribute.name, attribute.value);
      }
      if (element.namespaceURI !== HTML) return map;
      const name = element.localName;
      if (name === 'input') {
        const type = (element.type || 'text').toLowerCase();
        if (VALUE_MODE.has(type)) map.set('value', element.value);
        if (type === 'checkbox' || type === 'radio') {
          if (element.checked) map.set('checked', '');
          else map.delete('checked');
        }
      } else if (name === 'option') {
        if (element.selected) map.set('selected', '');
        else map.delete('selected');
      } else if (name === 'meta') {
        // Another charset would be wrong: the text is UTF-8 and says so first.
        if (map.has('charset') || (map.get('http-equiv') || '').toLowerCase() === 'content-type') return null;
      }
      return map;
    };

    const openTag = (name, map) => {
      out.push('<', name);
      for (const [key, value] of map) out.push(' ', key, '="', escapeAttribute(value), '"');
      out.push('>');
    };

    // With scripts off a canvas is an ordinary box that shows its fallback
    // content, so it keeps the size it was laid out at and shows its pixels
    // as its background, where its own background colour still shows through.
    const writeCanvas = (element) => {
      let data;
      try {
        data = element.toDataURL('image/png');
      } catch {
        return false;  // tainted by another origin's image: left as it is
      }
      const map = attributes(element);
      const laid = getComputedStyle(element);
      const display = laid.display === 'inline' ? 'inline-block' : laid.display;
      const style = (map.get('style') || '').trim();
      map.set('style', `${style}${style && !style.endsWith(';') ? ';' : ''}display:${display};width:${laid.width};` +
        `height:${laid.height};background-image:url('${data}');background-size:100% 100%;` +
        'background-repeat:no-repeat;background-position:0 0;background-origin:content-box;' +
        'background-clip:content-box');
      openTag('canvas', map);
      out.push('</canvas>');
      return true;
    };

    // A modal dialog is shown in the top layer, above a backdrop; markup
    // can open a dialog but not make it modal. It is marked, and given the
    // browser's own modal rules in a cascade layer declared before any of
    // the page's (so every rule of the page still wins over them), and its
    // backdrop is a box of its own just before it.
    const MODAL = 'data-webcrate-modal';
    const modalRules = (tree) => {
      if (!tree.querySelector('dialog:modal')) return;
      out.push(`<style>@layer webcrate-modal{dialog[${MODAL}]{position:fixed;inset-block:0;`,
        'max-width:calc(100% - 6px - 2em);max-height:calc(100% - 6px - 2em);overflow:auto;',
        'z-index:2147483647}}</style>');
    };
    const writeBackdrop = (dialog) => {
      const backdrop = getComputedStyle(dialog, '::backdrop');
      const style = ['position:fixed', 'inset:0', 'z-index:2147483647'];
      for (const property of ['background-color', 'background-image', 'opacity', 'backdrop-filter', 'filter']) {
        const value = backdrop.getPropertyValue(property);
        if (value) style.push(`${property}:${value}`);
      }
      out.push('<div data-webcrate-made="" style="', escapeAttribute(style.join(';')), '"></div>');
    };

    // An element a script scrolled would open scrolled to its start: a box
    // of no size where the scrolled view begins is what it scrolls to
    // first. The box takes no room: placed absolutely in a positioned
    // scroller, else floated with its margins cancelled, which only a
    // block container allows (a static flex or grid box keeps its start).
    // A shadow host would not show it, nor are RTL offsets kept.
    const writeScrollTarget = (element) => {
      const top = Math.max(element.scrollTop, 0);
      const left = Math.max(element.scrollLeft, 0);
      if ((top === 0 && left === 0) || element === doc.documentElement || element === doc.body ||
          element.shadowRoot || closedRoots.has(element)) return;
      const laid = getComputedStyle(element);
      const px = (value) => (value.endsWith('px') ? parseFloat(value) : 0);
      const y = top + px(laid.scrollPaddingTop);
      const x = left + px(laid.scrollPaddingLeft);
      let place;
      if (laid.position !== 'static') {
        place = `position:absolute;top:${y}px;left:${x}px`;
      } else if (['block', 'flow-root', 'inline-block', 'list-item'].includes(laid.display)) {
        const down = y - px(laid.paddingTop);
        const across = x - px(laid.paddingLeft);
        place = `float:left;margin:${down}px ${-across}px ${-down}px ${across}px`;
      } else {
        return;
      }
      out.push('<div data-webcrate-made="" aria-hidden="true" style="', place, ';width:0;height:0;scroll-initial-target:nearest"></div>');
    };

    const writeShadowRoot = (root) => {
      out.push('<template shadowrootmode="', root.mode, '"');
      if (root.delegatesFocus) out.push(' shadowrootdelegatesfocus=""');
      if (root.clonable) out.push(' shadowrootclonable=""');
      if (root.serializable) out.push(' shadowrootserializable=""');
      out.push('>');
      modalRules(root);
      writeChildren(root, ['template']);
      writeAdopted(root);
      out.push('</template>');
    };

    // A comment the parser would end early is ended only where it ends.
    const writeComment = (data) => {
      const safe = data.replace(/--(!?)>/g, '--$1 >');
      out.push('<!--', /^-?>/.test(safe) ? ` ${safe}` : safe, '-->');
    };

    // Scripts have run and <noscript> is what a reader without them saw;
    // as an <object>'s fallback content it stays, empty and hidden, so
    // the object still shows its fallback instead of an empty box.
    const writeNoscript = (element) => {
      const parent = element.parentNode;
      if (parent && parent.namespaceURI === HTML && parent.localName === 'object') out.push('<noscript hidden=""></noscript>');
    };

    // A srcdoc frame's document goes into its attribute as it now stands.
    const fillSrcdoc = (element, map) => {
      try {
        const inner = element.contentDocument;
        if (inner && inner.URL === 'about:srcdoc') map.set('srcdoc', writeDocument(inner, inner.URL, []));
      } catch {
        // not reachable from here: the frame keeps its markup
      }
    };

    // A linked sheet a script changed is written as a <style> of its
    // rules; true when it was.
    const writeChangedLink = (element) => {
      const rules = changedLinkedRules(element);
      if (rules === null) return false;
      const media = element.media;
      out.push(media ? `<style media="${escapeAttribute(media)}">` : '<style>',
        rules.replace(/<\/style/gi, '<\\/style'), '</style>');
      return true;
    };

    // The name an HTML element is written under: its own, or, where the
    // parser would not open it here, a stand-in's that looks the same and
    // that the parser leaves where it is (its style and what it stands for
    // put in `map`). An <hr> shows its children and an <xmp> its elements,
    // which markup cannot give them.
    const writtenName = (element, ancestors, map) => {
      const lower = element.localName;
      const shownInside = (lower === 'hr' && element.firstChild) || (SHOWS_ELEMENTS.has(lower) && element.firstElementChild);
      if (!(ancestors && nestingRefused(ancestors, lower, quirks)) && !shownInside) return tagName(element);
      const style = `${standInStyle(element)};${map.get('style') || ''}`;
      map.delete('style');
      map.set('data-webcrate-for', lower);
      map.set('style', style);
      return `webcrate-${lower}`;
    };

    // The parser drops one newline right after the start tag.
    const writeTextareaValue = (element) => {
      const value = element.value;
      out.push(value.startsWith('\n') ? '\n' : '', escapeText(value));
    };

    // What an element holds, between its tags, read as the parser will
    // read it. The parser leaves foreign content on its own rules; inside
    // it only its HTML islands open a fresh scope.
    const writeContent = (element, ancestors, written, html) => {
      const lower = element.localName;
      const own = written === tagName(element);
      const inner = html && ancestors ? [...ancestors, own ? lower : written]
        : (HTML_ISLANDS.has(lower) ? ['template'] : null);
      if (html && lower === 'template') {
        writeChildren(element.content, ['template']);
      } else if (html && lower === 'textarea') {
        writeTextareaValue(element);
      } else if (html && lower === 'style') {
        out.push(styleText(element).replace(/<\/style/gi, '<\\/style'));
      } else {
        // As after <textarea>, the parser drops a newline right after these.
        const first = element.firstChild;
        if (own && html && (lower === 'pre' || lower === 'listing') && first &&
            first.nodeType === Node.TEXT_NODE && first.data.startsWith('\n')) out.push('\n');
        writeScrollTarget(element);
        writeChildren(element, inner, !own);
      }
    };

    const writeElement = (element, ancestors) => {
      const lower = element.localName;
      const html = element.namespaceURI === HTML;
      if (lower === 'script' || (html && drawnNowhere(element))) return;
      if (html && lower === 'noscript') {
        writeNoscript(element);
        return;
      }
      if (html && lower === 'canvas' && writeCanvas(element)) return;
      const map = attributes(element);
      if (map === null) return;
      if (html && lower === 'iframe' && map.has('srcdoc')) fillSrcdoc(element, map);
      if (html && lower === 'link' && writeChangedLink(element)) return;
      if (html && lower === 'dialog' && element.matches(':modal')) {
        writeBackdrop(element);
        map.set(MODAL, '');
      }
      const written = html ? writtenName(element, ancestors, map) : tagName(element);
      openTag(written, map);
      if (element === doc.head) writeHeadStart();
      const root = element.shadowRoot || closedRoots.get(element);
      if (root) writeShadowRoot(root);
      if (written === tagName(element) && html && VOID.has(lower)) return;
      writeContent(element, ancestors, written, html);
      if (element === doc.body) writeAdopted(doc);
      out.push('</', written, '>');
    };

    // Whether the parser would keep `node`, a child of <head>, there: what
    // it moves out rendered nothing inside the head, so it is left out.
    const keptInHead = (node) => {
      if (node.nodeType === Node.TEXT_NODE) return !/[^\t\n\f\r ]/.test(node.data);
      if (node.nodeType !== Node.ELEMENT_NODE) return true;
      return node.namespaceURI === HTML && IN_HEAD.has(node.localName);
    };

    // A stand-in's text is text, whatever the element it stands for.
    const writeChildren = (parent, ancestors, standIn = false) => {
      const html = parent.nodeType === Node.ELEMENT_NODE && parent.namespaceURI === HTML;
      const raw = html && !standIn && RAW_TEXT.has(parent.localName);
      const rcdata = html && !standIn && parent.localName === 'title';
      const head = parent === doc.head;
      const part = html && !standIn && WRAPPERS[parent.localName] ? parent.localName : null;
      let wrapped = [];  // wrapper elements open around misfit children of a table part
      const wrapTo = (names) => {
        let same = 0;
        while (same < wrapped.length && same < names.length && wrapped[same] === names[same]) ++same;
        for (let i = wrapped.length - 1; i >= same; --i) out.push('</', wrapperName(wrapped[i]), '>');
        for (let i = same; i < names.length; ++i) out.push(wrapperTag(names[i]));
        wrapped = names;
      };
      const comments = standIn || !(html && NO_COMMENTS.has(parent.localName));
      let afterText = false;
      for (let node = parent.firstChild; node; node = node.nextSibling) {
        if (head && !keptInHead(node)) continue;
        if (part) {
          if (!fitsTablePart(part, node)) wrapTo(wrappersFor(part, node));
          else if (node.nodeType === Node.ELEMENT_NODE) wrapTo([]);
        }
        const inside = part && wrapped.length ? [...ancestors || [], ...wrapped.map(wrapperName)] : ancestors;
        switch (node.nodeType) {
          // What the parser reads as text holds no elements: in a title or
          // a frame they showed nothing.
          case Node.ELEMENT_NODE: {
            const before = out.length;
            if (!raw && !rcdata) writeElement(node, inside);
            if (out.length === before) continue;  // left out: the texts around it stay apart
            break;
          }
          case Node.TEXT_NODE:
            if (!node.data) continue;
            // Text nodes side by side are shaped apart: an empty comment keeps them apart.
            if (afterText && comments) out.push('<!---->');
            out.push(raw ? node.data : escapeText(node.data));
            afterText = true;
            continue;
          case Node.COMMENT_NODE: if (!raw) writeComment(node.data); break;
          default: break;
        }
        afterText = false;
      }
      wrapTo([]);
    };

    // A font added by a script, as the @font-face rule that would add it;
    // its addresses made absolute where the script resolved them.
    const DESCRIPTORS = [['style', 'font-style'], ['weight', 'font-weight'], ['stretch', 'font-stretch'],
      ['unicodeRange', 'unicode-range'], ['display', 'font-display'], ['featureSettings', 'font-feature-settings']];
    const fontFaceRule = ({ family, source, descriptors }) => {
      let src;
      if (source.data !== undefined) {
        src = `url("data:application/octet-stream;base64,${source.data}")`;
      } else {
        src = source.css.replace(/url\(\s*(['"]?)([^'")]*)\1\s*\)/g, (all, quote, address) => {
          try {
            return `url("${new URL(address, source.base).href}")`;
          } catch {
            return all;
          }
        });
      }
      const lines = [`font-family: "${family.replace(/["\\]/g, '\\$&')}"`, `src: ${src}`];
      for (const [key, name] of DESCRIPTORS) {
        if (descriptors && typeof descriptors[key] === 'string') lines.push(`${name}: ${descriptors[key]}`);
      }
      return `@font-face { ${lines.join('; ')}; }`;
    };

    // What the head must say first: the encoding, where references resolve
    // when a script moved the document (history.pushState), and the fonts
    // scripts added.
    const writeHeadStart = () => {
      out.push('<meta charset="utf-8">');
      const here = doc.URL.split('#')[0];
      if (here !== fetchedUrl && !doc.querySelector('base[href]')) {
        out.push('<base href="', escapeAttribute(here), '">');
      }
      if (addedFonts.length) {
        out.push('<style>', addedFonts.map(fontFaceRule).join('\n').replace(/<\/style/gi, '<\\/style'), '</style>');
      }
      modalRules(doc);
    };

    const type = doc.doctype;
    if (type) {
      out.push('<!DOCTYPE ', type.name);
      if (type.publicId) out.push(' PUBLIC "', type.publicId, '"');
      if (type.systemId) out.push(type.publicId ? '' : ' SYSTEM', ' "', type.systemId, '"');
      out.push('>');
    }
    if (!doc.head) writeHeadStart();
    writeChildren(doc, []);
    if (!doc.body) writeAdopted(doc);
    return out.join('');
  };

  return writeDocument(this, fetchedUrl, addedFonts);
}
