// Run in the page before its own scripts: tells webcrate of each font a
// script adds to the document through the FontFace API, with the source it
// was made from, since a FontFace never says. `report` is the protocol's
// binding, taken away from the page before the page runs.
(() => {
  const report = globalThis.@FONT_BINDING@;
  delete globalThis.@FONT_BINDING@;
  const Native = globalThis.FontFace;
  if (typeof report !== 'function' || typeof Native !== 'function' || window !== window.top) return;
  const made = new WeakMap();
  const describe = (source) => {
    if (typeof source === 'string') return { css: source, base: document.baseURI };
    const view = ArrayBuffer.isView(source) ? new Uint8Array(source.buffer, source.byteOffset, source.byteLength)
      : new Uint8Array(source);
    let binary = '';
    for (let i = 0; i < view.length; i += 0x8000) binary += String.fromCharCode(...view.subarray(i, i + 0x8000));
    return { data: btoa(binary) };
  };
  function FontFace(family, source, descriptors) {
    const face = Reflect.construct(Native, arguments, new.target || Native);
    try {
      made.set(face, { family: String(family), source: describe(source), descriptors: { ...descriptors } });
    } catch {
      // a source it cannot read is left to the browser alone
    }
    return face;
  }
  FontFace.prototype = Native.prototype;
  globalThis.FontFace = FontFace;
  const add = FontFaceSet.prototype.add;
  FontFaceSet.prototype.add = function (face) {
    const info = made.get(face);
    if (info && this === document.fonts) report(JSON.stringify(info));
    return add.call(this, face);
  };
})();
