#include "capture/url/Origin.h"

namespace webcrate::url {

bool SameOrigin(const Url& a, const Url& b) {
  return a.Scheme() == b.Scheme() && a.Host() == b.Host() && a.Port() == b.Port() && a.Scheme() != "file";
}

}  // namespace webcrate::url
