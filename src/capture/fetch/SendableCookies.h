// The cookies of a file that libcurl's jar could ever send. With a request
// libcurl sends at most the first 150 cookies it holds that match it, and
// it compares each cookie it is given with all it holds for the same
// domain: a file of many thousand cookies for one site would cost minutes
// there, while most of them could never go out.
#pragma once

#include <vector>

#include "capture/fetch/Cookie.h"

namespace webcrate::fetch {

// `cookies` in their order, a later one of the same name, domain and path
// in the place of the earlier one (as libcurl replaces it), and of those
// that go with exactly the same requests (the same domain, path and
// Secure) only the first 150. A cookie that expires during the run, which
// would make room for a later one, is not foreseen.
std::vector<Cookie> SendableCookies(const std::vector<Cookie>& cookies);

}  // namespace webcrate::fetch
