// Run in the page before its own scripts: tells webcrate's world, by the
// event @ACTIVITY_EVENT@ on the document, what leaves no trace in the DOM: that the
// page drew on a canvas (detail "drawn", at most once a task), since an
// animation is captured once it stops; and that it watches the scroll
// (detail "watched", once: an IntersectionObserver or a scroll listener),
// since only then can a scroll through it bring in more, and whether by a
// scroll or wheel listener (detail "listened", once), which libraries
// throttle, so that a stop must outlast the throttle; and that it made
// a closed shadow root (detail "closed"), which only a walk through the
// whole tree from outside finds.
(() => {
  const tell = (what) => document.dispatchEvent(new CustomEvent('@ACTIVITY_EVENT@', { detail: what }));
  let drawnThisTask = false;
  const drawn = () => {
    if (drawnThisTask) return;
    drawnThisTask = true;
    queueMicrotask(() => {
      drawnThisTask = false;
      tell('drawn');
    });
  };
  const once = (detail) => {
    let told = false;
    return () => {
      if (told) return;
      told = true;
      tell(detail);
    };
  };
  const watched = once('watched');
  const listened = once('listened');
  // Replaces prototype[name] by a function of the same name that calls
  // `before` with the call's arguments, then the original.
  const wrap = (prototype, names, before) => {
    if (!prototype) return;
    for (const name of names) {
      const original = Object.getOwnPropertyDescriptor(prototype, name);
      if (!original || typeof original.value !== 'function') continue;
      const native = original.value;
      const wrapped = {
        [name](...args) {
          before(args);
          return native.apply(this, args);
        },
      }[name];
      Object.defineProperty(prototype, name, { ...original, value: wrapped });
    }
  };
  wrap(globalThis.CanvasRenderingContext2D?.prototype, ['clearRect', 'fillRect', 'strokeRect', 'fill', 'stroke',
    'fillText', 'strokeText', 'drawImage', 'putImageData'], drawn);
  for (const gl of [globalThis.WebGLRenderingContext, globalThis.WebGL2RenderingContext]) {
    wrap(gl?.prototype, ['clear', 'drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced'], drawn);
  }
  wrap(globalThis.EventTarget?.prototype, ['addEventListener'], ([type]) => {
    if (type === 'scroll' || type === 'wheel') {
      watched();
      listened();
    }
  });
  wrap(globalThis.Element?.prototype, ['attachShadow'], ([init]) => {
    if (init?.mode === 'closed') tell('closed');
  });
  const declarative = ([html]) => {
    if (String(html).toLowerCase().includes('shadowrootmode')) tell('closed');
  };
  wrap(globalThis.Element?.prototype, ['setHTMLUnsafe'], declarative);
  wrap(globalThis.ShadowRoot?.prototype, ['setHTMLUnsafe'], declarative);
  wrap(globalThis.Document, ['parseHTMLUnsafe'], declarative);
  const Observer = globalThis.IntersectionObserver;
  if (typeof Observer === 'function') {
    globalThis.IntersectionObserver = new Proxy(Observer, {
      construct(target, args, newTarget) {
        watched();
        return Reflect.construct(target, args, newTarget);
      },
    });
  }
})();
