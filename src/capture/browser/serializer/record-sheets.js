// Run in every frame before the page's own scripts: tells webcrate the
// text each constructed stylesheet was made from (replace, replaceSync,
// then insertRule and deleteRule), since the CSSOM cannot always say it
// again (a shorthand holding var() comes back as longhands without
// values). Each report pairs the text with the sheet's rules as the CSSOM
// writes them, which is how the serializer finds the sheet again. `report`
// is the protocol's binding, taken away from the page before the page runs.
(() => {
  const report = globalThis.@SHEET_BINDING@;
  delete globalThis.@SHEET_BINDING@;
  const Sheet = globalThis.CSSStyleSheet;
  if (typeof report !== 'function' || typeof Sheet !== 'function') return;
  const proto = Sheet.prototype;
  const { replace, replaceSync, insertRule, deleteRule } = proto;
  const cssRules = Object.getOwnPropertyDescriptor(proto, 'cssRules').get;
  const rulesOf = (sheet) => Array.from(cssRules.call(sheet), (rule) => rule.cssText);

  // The text of each top-level rule, split where braces and semicolons at
  // depth 0 end one, outside strings and comments.
  const splitRules = (text) => {
    const rules = [];
    let depth = 0;
    let start = 0;
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (c === '/' && text[i + 1] === '*') {
        const end = text.indexOf('*/', i + 2);
        i = end < 0 ? text.length : end + 1;
      } else if (c === '"' || c === "'") {
        for (++i; i < text.length && text[i] !== c && text[i] !== '\n'; ++i) if (text[i] === '\\') ++i;
      } else if (c === '\\') {
        ++i;
      } else if (c === '{') {
        ++depth;
      } else if (c === '}' || (c === ';' && depth === 0)) {
        if (c === '}') --depth;
        if (depth <= 0) {
          depth = 0;
          const rule = text.slice(start, i + 1).trim();
          if (rule && rule !== ';') rules.push(rule);
          start = i + 1;
        }
      }
    }
    return rules;
  };

  const made = new WeakMap();  // sheet -> { pieces: one text per rule, or null; whole: the text }
  let next = 0;
  const dirty = new Set();
  const flush = () => {
    for (const sheet of dirty) {
      const state = made.get(sheet);
      const text = state.pieces ? state.pieces.join('\n') : state.whole;
      if (typeof text === 'string') report(JSON.stringify({ id: state.id, text, rules: rulesOf(sheet).join('\n') }));
    }
    dirty.clear();
  };
  const changed = (sheet) => {
    if (!dirty.size) queueMicrotask(flush);
    dirty.add(sheet);
  };
  const madeFrom = (sheet, text) => {
    const pieces = splitRules(text);
    const state = made.get(sheet) || { id: ++next };
    state.whole = text;
    state.pieces = pieces.length === cssRules.call(sheet).length ? pieces : null;
    made.set(sheet, state);
    changed(sheet);
  };

  proto.replaceSync = function (text) {
    const result = replaceSync.call(this, text);
    madeFrom(this, String(text));
    return result;
  };
  proto.replace = function (text) {
    const promise = replace.call(this, text);
    promise.then(() => madeFrom(this, String(text)), () => {});
    return promise;
  };
  // A constructed sheet built by insertRule alone starts from its rules as they stand.
  const edited = (sheet) => {
    let state = made.get(sheet);
    if (!state && !sheet.ownerNode && !sheet.ownerRule && !sheet.href) made.set(sheet, state = { id: ++next, pieces: null });
    if (state && !state.pieces) state.pieces = rulesOf(sheet);
    return state;
  };
  proto.insertRule = function (rule, index = 0) {
    const state = edited(this);
    const at = insertRule.call(this, rule, index);
    if (state) {
      state.pieces.splice(at, 0, String(rule));
      changed(this);
    }
    return at;
  };
  proto.deleteRule = function (index) {
    const state = edited(this);
    const result = deleteRule.call(this, index);
    if (state) {
      state.pieces.splice(index, 1);
      changed(this);
    }
    return result;
  };
})();
