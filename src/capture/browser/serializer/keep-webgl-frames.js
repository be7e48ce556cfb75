// Run in every frame before the page's own scripts: a WebGL canvas keeps
// its drawing buffer once a frame is shown, so the frame the reader sees
// can still be read back as pixels when the page is written (otherwise the
// buffer is cleared after each frame and reads back blank). A page that
// draws each frame afresh, as nearly all do, looks the same either way.
(() => {
  const proto = globalThis.HTMLCanvasElement && HTMLCanvasElement.prototype;
  if (!proto) return;
  const getContext = proto.getContext;
  const WEBGL = new Set(['webgl', 'webgl2', 'experimental-webgl']);
  proto.getContext = function (type, options, ...rest) {
    if (!WEBGL.has(String(type))) return getContext.call(this, type, options, ...rest);
    const kept = options !== null && typeof options === 'object' ? { ...options } : {};
    kept.preserveDrawingBuffer = true;
    return getContext.call(this, type, kept, ...rest);
  };
})();
