// Back to the top, where a reader opens the archive: evaluated in
// webcrate's world of the top document once the scroll through it is done.
(async () => {
  scrollTo({ top: 0, behavior: 'instant' });
  await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  return true;
})()
