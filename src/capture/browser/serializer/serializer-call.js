// The serializer, called on the document with its options and after them
// each closed shadow root's host and root: the protocol hands a page's
// objects over only as arguments of their own, so they are named here, in
// pairs.
function (options, ...nodes) {
  options.closedRoots = [];
  for (let i = 0; i + 1 < nodes.length; i += 2) {
    options.closedRoots.push({ host: nodes[i], root: nodes[i + 1] });
  }
  return (@SERIALIZER@).call(this, options);
}
