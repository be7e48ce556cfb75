// One turn of a reader's wheel, run in webcrate's world of the top
// document: a function expression, called with { last, steps, nudge,
// nudgeBy, frameWait } (the numbers from SettleRules.h). While the page is taller than `last` (its height when the
// last turn began; -1 at first) it is scrolled down from where it stands a
// viewport at a time, at most `steps` times, a frame at each stop so that
// lazy images and observers see it. A page that watches the scroll and has
// not grown is instead, if `nudge`, moved up `nudgeBy` px and back to its
// bottom, as a reader's wheel moves it, so that its scroll handlers run
// there. Resolves to what it did (and whether the page has scroll
// listeners, whose throttles a stop must outlast), or null for a page with
// nothing lazy and
// nothing watching the scroll, which is left where it is.
(async ({ last, steps: most, nudge, nudgeBy, frameWait }) => {
  const state = typeof webcrateSettleState === 'function' ? webcrateSettleState() : null;
  if (state && !state.lazy) return null;
  const watched = state ? state.watched === true : false;
  const listens = state ? state.listens === true : false;
  const frame = () => Promise.race([new Promise((done) => setTimeout(done, frameWait)),
    new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)))]);
  // Instant even where the page asks for smooth scrolling, so that each
  // stop is where it is said to be.
  const to = (top) => scrollTo({ top, behavior: 'instant' });
  const page = document.scrollingElement || document.documentElement;
  const height = page.scrollHeight;
  let steps = 0;
  while (height > last && steps < most && scrollY + innerHeight < page.scrollHeight) {
    const before = scrollY;
    to(scrollY + innerHeight);
    ++steps;
    await frame();
    if (scrollY === before) break;  // it does not scroll
  }
  const nudged = steps === 0 && nudge && watched;
  if (nudged) {
    to(scrollY - nudgeBy);
    await frame();
    to(page.scrollHeight);
    await frame();
  }
  return { steps, nudged, height, listens };
})
