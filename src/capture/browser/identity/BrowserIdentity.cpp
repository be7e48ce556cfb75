#include "capture/browser/identity/BrowserIdentity.h"

#include <sys/utsname.h>

#include <utility>

#include "capture/text/ReplaceAll.h"

namespace webcrate::browser {
namespace {

// The client hints of the browser of `version` (Browser.getVersion's
// product, "Chrome/156.0.8078.159"). The browser shows its own only in a
// secure context, which its blank page is not, so they are written here:
// its brand and a GREASE brand, as the client-hint rules ask, on this
// machine's platform.
Json Metadata(const std::string& product) {
  std::string full = product.substr(product.find('/') == std::string::npos ? product.size() : product.find('/') + 1);
  std::string major = full.substr(0, full.find('.'));
  utsname system{};
  std::string kernel = uname(&system) == 0 ? system.release : "";
  kernel = kernel.substr(0, kernel.find_first_not_of("0123456789."));
  Json grease = {{"brand", "Not_A Brand"}, {"version", "24"}};
  return {{"brands", Json::array({{{"brand", "Chromium"}, {"version", major}}, grease})},
          {"fullVersionList", Json::array({{{"brand", "Chromium"}, {"version", full}}, grease})},
          {"fullVersion", full},
          {"platform", "Linux"},
          {"platformVersion", kernel},
#if defined(__aarch64__) || defined(__arm__)
          {"architecture", "arm"},
#else
          {"architecture", "x86"},
#endif
          {"bitness", sizeof(void*) == 8 ? "64" : "32"},
          {"model", ""},
          {"mobile", false},
          {"wow64", false}};
}

std::string Joined(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : ",") + item;
  return joined;
}

}  // namespace

std::string WithoutHeadless(std::string user_agent) {
  return text::ReplaceAll(std::move(user_agent), "HeadlessChrome", "Chrome");
}

BrowserIdentity TakeOnIdentity(DevToolsSession& session, const std::string& session_id,
                               const std::vector<std::string>& languages, fetch::Fetcher& fetcher,
                               Clock::time_point until) {
  Json version = session.Call("Browser.getVersion", Json::object(), until);
  BrowserIdentity identity;
  identity.override_params = {{"userAgent", WithoutHeadless(version.value("userAgent", ""))}};
  // Chromium weighs the list itself (de-DE,de;q=0.9) as fetch::AcceptLanguageHeader does.
  if (!languages.empty()) identity.override_params["acceptLanguage"] = Joined(languages);
  identity.override_params["userAgentMetadata"] = Metadata(version.value("product", ""));
  session.Call("Network.setUserAgentOverride", identity.override_params, until, session_id);
  fetcher.SetUserAgent(identity.override_params["userAgent"].get<std::string>());
  return identity;
}

void ApplyIdentity(DevToolsSession& session, const std::string& session_id, const BrowserIdentity& identity) {
  session.Post("Network.setUserAgentOverride", identity.override_params, session_id);
}

}  // namespace webcrate::browser
