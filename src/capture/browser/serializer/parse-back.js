// Where the HTML parser that reads the archive would not leave a node
// where the DOM has it: a function expression, called by serialize-dom.js
// with the HTML namespace, that returns the rules it asks. `ancestors` are
// the open HTML elements' local names, outermost first, as the parser's
// stack of open elements would hold them.
(HTML) => {

  // What the parser keeps in <head>; anything else ends it.
  const IN_HEAD = new Set(['base', 'basefont', 'bgsound', 'link', 'meta', 'title', 'noscript', 'noframes', 'style',
    'script', 'template']);
  // Start tags that close an open <p> (in button scope).
  const CLOSES_P = new Set(['address', 'article', 'aside', 'blockquote', 'center', 'details', 'dialog', 'dir', 'div',
    'dl', 'fieldset', 'figcaption', 'figure', 'footer', 'header', 'hgroup', 'main', 'menu', 'nav', 'ol', 'p', 'search',
    'section', 'summary', 'ul', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'pre', 'listing', 'form', 'plaintext', 'xmp', 'hr',
    'li', 'dd', 'dt']);
  const HEADINGS = new Set(['h1', 'h2', 'h3', 'h4', 'h5', 'h6']);
  // Elements that bound the parser's default scope, and button scope too.
  const SCOPE = new Set(['applet', 'caption', 'html', 'table', 'td', 'th', 'marquee', 'object', 'template']);
  // Special elements that stop the search for an open <li>, <dd> or <dt>.
  const SPECIAL = new Set(['address', 'applet', 'area', 'article', 'aside', 'base', 'basefont', 'bgsound',
    'blockquote', 'body', 'br', 'button', 'caption', 'center', 'col', 'colgroup', 'dd', 'details', 'dir', 'div', 'dl',
    'dt', 'embed', 'fieldset', 'figcaption', 'figure', 'footer', 'form', 'frame', 'frameset', 'h1', 'h2', 'h3', 'h4',
    'h5', 'h6', 'head', 'header', 'hgroup', 'hr', 'html', 'iframe', 'img', 'input', 'keygen', 'li', 'link', 'listing',
    'main', 'marquee', 'menu', 'meta', 'nav', 'noembed', 'noframes', 'noscript', 'object', 'ol', 'p', 'param',
    'plaintext', 'pre', 'script', 'search', 'section', 'select', 'source', 'style', 'summary', 'table', 'tbody', 'td',
    'template', 'textarea', 'tfoot', 'th', 'thead', 'title', 'tr', 'track', 'ul', 'wbr', 'xmp']);

  const inScope = (ancestors, name, extra) => {
    for (let i = ancestors.length - 1; i >= 0; --i) {
      if (ancestors[i] === name) return true;
      if (SCOPE.has(ancestors[i]) || (extra && extra.has(ancestors[i]))) return false;
    }
    return false;
  };
  const BUTTON = new Set(['button']);
  const openItem = (ancestors, names) => {
    for (let i = ancestors.length - 1; i >= 0; --i) {
      if (names.has(ancestors[i])) return true;
      if (SPECIAL.has(ancestors[i]) && !['address', 'div', 'p'].includes(ancestors[i])) return false;
    }
    return false;
  };

  const DOCUMENT_PARTS = new Map([['head', 'html'], ['body', 'html'], ['frameset', 'html'], ['frame', 'frameset']]);
  // Where table parts open: anywhere else the parser drops their tags
  // (or, in a cell, ends the cell).
  const TABLE_PARTS = new Map([['tr', ['table', 'tbody', 'thead', 'tfoot']], ['td', ['tr']], ['th', ['tr']],
    ['tbody', ['table']], ['thead', ['table']], ['tfoot', ['table']], ['caption', ['table']], ['colgroup', ['table']],
    ['col', ['colgroup', 'table']]]);

  // Whether the start tag of an HTML element `name` would close (or be
  // dropped by) one of its ancestors instead of opening inside them.
  const nestingRefused = (ancestors, name, quirks) => {
    const current = ancestors[ancestors.length - 1];
    // Everything after <plaintext> is its text; <image> is read as <img>;
    // the document's own parts open only where they belong.
    if (name === 'plaintext' || name === 'image') return true;
    if (name === 'html') return ancestors.length > 0;
    if (DOCUMENT_PARTS.has(name)) return current !== DOCUMENT_PARTS.get(name);
    if (TABLE_PARTS.has(name)) return current !== 'template' && !TABLE_PARTS.get(name).includes(current);
    if ((CLOSES_P.has(name) || (name === 'table' && !quirks)) && inScope(ancestors, 'p', BUTTON)) return true;
    if (HEADINGS.has(name) && HEADINGS.has(current)) return true;
    if (name === 'li' && openItem(ancestors, new Set(['li']))) return true;
    if ((name === 'dd' || name === 'dt') && openItem(ancestors, new Set(['dd', 'dt']))) return true;
    if (name === 'form' && ancestors.includes('form') && !ancestors.includes('template')) return true;
    if ((name === 'button' || name === 'nobr') && inScope(ancestors, name)) return true;
    if ((name === 'option' || name === 'optgroup') && current === 'option') return true;
    if (['select', 'input', 'keygen', 'textarea'].includes(name) && inScope(ancestors, 'select')) return true;
    if (name === 'a') {
      for (let i = ancestors.length - 1; i >= 0; --i) {
        if (ancestors[i] === 'a') return true;
        if (SCOPE.has(ancestors[i]) && ancestors[i] !== 'table') return false;
      }
    }
    return false;
  };

  // Foreign elements whose children the parser reads as HTML again.
  const HTML_ISLANDS = new Set(['foreignObject', 'desc', 'title', 'mi', 'mo', 'mn', 'ms', 'mtext', 'annotation-xml']);
  // An HTML element a script put straight into SVG, outside a
  // <foreignObject>, is drawn nowhere; written there, the parser would end
  // the SVG at it and show it.
  const SVG = 'http://www.w3.org/2000/svg';
  const drawnNowhere = (element) => {
    const parent = element.parentNode;
    return !!parent && parent.namespaceURI === SVG && parent.localName !== 'foreignObject';
  };

  // What a table part's parser mode lets stay inside it; anything else is
  // moved out in front of the table ("foster parenting").
  // (Objects without a prototype: a page may name an element "constructor".)
  const TABLE_CHILDREN = {
    __proto__: null,
    table: new Set(['caption', 'colgroup', 'col', 'thead', 'tbody', 'tfoot', 'style', 'script', 'template']),
    tbody: new Set(['tr', 'style', 'script', 'template']),
    tr: new Set(['td', 'th', 'style', 'script', 'template']),
  };
  TABLE_CHILDREN.thead = TABLE_CHILDREN.tbody;
  TABLE_CHILDREN.tfoot = TABLE_CHILDREN.tbody;
  // The boxes CSS makes around a table part's other children, from the
  // part down to the cell that holds them.
  const WRAPPERS = { __proto__: null, table: ['tbody', 'tr', 'td'], tbody: ['tr', 'td'], tr: ['td'] };
  WRAPPERS.thead = WRAPPERS.tbody;
  WRAPPERS.tfoot = WRAPPERS.tbody;
  const DISPLAY = { tbody: 'table-row-group', tr: 'table-row', td: 'table-cell' };

  // Whether `node`, a child of the table part `part`, needs wrappers:
  // rows straight in a table would get an implied <tbody> (with its own
  // styles), and the rest would be moved out of the table.
  const fitsTablePart = (part, node) => {
    if (node.nodeType === Node.TEXT_NODE) return !/[^\t\n\f\r ]/.test(node.data);
    if (node.nodeType !== Node.ELEMENT_NODE) return true;
    if (node.namespaceURI !== HTML) return false;
    const name = node.localName;
    if (name === 'input' && (node.getAttribute('type') || '').toLowerCase() === 'hidden') return true;
    if (name === 'form') return !node.firstChild;  // the parser closes a form in a table at once
    return TABLE_CHILDREN[part].has(name);
  };
  // The wrappers a misfit child of `part` is written in: what CSS would
  // make anonymously, as elements that take nothing from the page's rules.
  // One that shows nothing (a form in a table, say, which the browser does
  // not lay out there) gets wrappers that show nothing either.
  const wrappersFor = (part, node) => {
    let names = WRAPPERS[part];
    let hidden = false;
    if (node.nodeType === Node.ELEMENT_NODE) {
      if (node.namespaceURI === HTML && node.localName === 'tr') names = names.slice(0, names.indexOf('tr'));
      if (node.namespaceURI === HTML && ['td', 'th'].includes(node.localName)) names = names.slice(0, names.indexOf('td'));
      hidden = getComputedStyle(node).display === 'none';
    }
    return hidden ? names.map((name) => `${name} hidden`) : names;
  };
  const wrapperTag = (wrapper) => {
    const [name, hidden] = wrapper.split(' ');
    return `<${name} data-webcrate-made="" style="all:unset;display:${hidden ? 'none' : DISPLAY[name]}">`;
  };
  const wrapperName = (wrapper) => wrapper.split(' ')[0];

  // A stand-in for an element the parser would not nest where it is: an
  // element of no meaning to the parser or the page's rules, given the
  // element's computed style. Its size is left to layout, as the used
  // size, rounded to layout units, would not lay out the same again.
  // What it inherits as its parent has it is inherited, not written: a
  // line-height of 1.3 is not quite its 18.2px.
  const LAID_OUT = new Set(['width', 'height', 'inline-size', 'block-size']);
  const INHERITED = new RegExp('^(color|cursor|direction|quotes|visibility|orphans|widows|tab-size|writing-mode|' +
    'font|text-(align|indent|transform|shadow|rendering|emphasis|justify|orientation|underline|size-adjust|wrap|' +
    'combine|spacing|autospace)|letter-spacing|word-|line-height|line-break|list-style|white-space|hyphen|caret-color|' +
    'overflow-wrap|border-collapse|border-spacing|caption-side|empty-cells|paint-order|fill|stroke|marker|' +
    'clip-rule|color-(interpolation|rendering|scheme)|image-rendering|pointer-events|shape-rendering|ruby|math-|' +
    'forced-color|dominant-baseline|user-select|-webkit-(text|locale|rtl|font|hyphen|line|user|highlight|tap|' +
    'print|border-(horizontal|vertical)))');
  const standInStyle = (element) => {
    const laid = getComputedStyle(element);
    const parent = element.parentElement ? getComputedStyle(element.parentElement) : null;
    const out = [];
    for (let i = 0; i < laid.length; ++i) {
      const name = laid[i];
      const value = laid.getPropertyValue(name);
      if (LAID_OUT.has(name) || (parent && INHERITED.test(name) && parent.getPropertyValue(name) === value)) continue;
      out.push(`${name}:${value}`);
    }
    return out.join(';');
  };

  return { IN_HEAD, nestingRefused, HTML_ISLANDS, drawnNowhere, WRAPPERS, fitsTablePart, wrappersFor, wrapperTag,
    wrapperName, standInStyle };
}
