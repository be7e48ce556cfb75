// Run in webcrate's own world of the top document before the page's
// scripts: notes when the document last changed (its DOM, or a canvas the
// page drew on, which page-activity.js announces with the event @ACTIVITY_EVENT@),
// and whether anything would come of a scroll through it, so that webcrate
// can tell when the page has gone quiet.
(() => {
  if (window !== window.top) return;
  let changed = performance.now();
  let loadedAt = null;
  const touch = () => { changed = performance.now(); };
  new MutationObserver(touch).observe(document, {
    subtree: true, childList: true, attributes: true, characterData: true,
  });
  let scrollWatched = false;
  let scrollListened = false;
  let closedShadow = false;
  document.addEventListener('@ACTIVITY_EVENT@', (event) => {
    if (event.detail === 'drawn') touch();
    if (event.detail === 'watched') scrollWatched = true;
    if (event.detail === 'listened') scrollListened = true;
    if (event.detail === 'closed') closedShadow = true;
  }, true);
  addEventListener('load', () => { loadedAt = performance.now(); }, true);

  // How long until the longest animation that will end has ended; ones
  // that repeat forever never hold the capture.
  const endingIn = () => {
    let longest = 0;
    for (const animation of document.getAnimations()) {
      if (animation.playState !== 'running' || !animation.effect) continue;
      const timing = animation.effect.getComputedTiming();
      const rate = Math.abs(animation.playbackRate) || 1;
      if (!Number.isFinite(timing.endTime) || timing.localTime === null) continue;
      longest = Math.max(longest, (timing.endTime - timing.localTime) / rate);
    }
    return longest;
  };
  // How long until a <meta http-equiv=refresh> sends the reader on, or -1.
  const refreshIn = () => {
    for (const meta of document.querySelectorAll('meta[http-equiv]')) {
      if (meta.httpEquiv.toLowerCase() !== 'refresh') continue;
      const delay = parseFloat(meta.content);
      if (!Number.isFinite(delay) || delay < 0) continue;
      return Math.max(0, (loadedAt ?? performance.now()) + delay * 1000 - performance.now());
    }
    return -1;
  };
  Object.defineProperty(globalThis, 'webcrateSettleState', {
    value: () => ({
      quietFor: performance.now() - changed,
      endingIn: endingIn(),
      refreshIn: refreshIn(),
      fontsLoading: document.fonts.status === 'loading',
      parsed: document.readyState !== 'loading',
      closedShadow,
      watched: scrollWatched,
      listens: scrollListened,
      lazy: scrollWatched || document.querySelector('img[loading=lazy i], iframe[loading=lazy i]') !== null,
    }),
  });
})();
