// How much the browser may have fetched for it during one capture.
#pragma once

#include <cstddef>

namespace webcrate::browser {

struct InterceptionLimits {
  size_t max_resource_bytes = 0;
  size_t max_requests = 0;
  size_t max_navigations = 0;  // documents the top frame may go on to after the page
  long max_redirects = 10;     // hops of one request the browser follows, as the fetcher would
};

}  // namespace webcrate::browser
