// Run in the page before its own scripts: announces, at most once a
// frame, that the page drew on a canvas, by the event EVENT on the
// document, which webcrate's world listens for. Drawing leaves no trace
// in the DOM, and an animation is captured once it stops.
(() => {
  let announced = false;
  const announce = () => {
    if (announced) return;
    announced = true;
    queueMicrotask(() => {
      announced = false;
      document.dispatchEvent(new Event('EVENT'));
    });
  };
  const wrap = (prototype, names) => {
    if (!prototype) return;
    for (const name of names) {
      const original = Object.getOwnPropertyDescriptor(prototype, name);
      if (!original || typeof original.value !== 'function') continue;
      const native = original.value;
      const drawing = {
        [name](...args) {
          announce();
          return native.apply(this, args);
        },
      }[name];
      Object.defineProperty(prototype, name, { ...original, value: drawing });
    }
  };
  wrap(globalThis.CanvasRenderingContext2D?.prototype, ['clearRect', 'fillRect', 'strokeRect', 'fill', 'stroke',
    'fillText', 'strokeText', 'drawImage', 'putImageData']);
  for (const gl of [globalThis.WebGLRenderingContext, globalThis.WebGL2RenderingContext]) {
    wrap(gl?.prototype, ['clear', 'drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced']);
  }
})();
