#include "capture/browser/BrowserIdentity.h"

namespace webcrate::browser {
namespace {

// What navigator.userAgentData tells with all its hints; "" where the
// page has none (it is there only in a secure context).
constexpr const char* kHintsScript = R"js((() => {
  const data = navigator.userAgentData;
  if (!data) return '';
  return data.getHighEntropyValues(['architecture', 'bitness', 'model', 'platformVersion', 'fullVersionList',
                                    'wow64']).then((values) => JSON.stringify(values));
})())js";

Json Metadata(const Json& hints) {
  return {{"brands", BrandsWithoutHeadless(hints.value("brands", Json::array()))},
          {"fullVersionList", BrandsWithoutHeadless(hints.value("fullVersionList", Json::array()))},
          {"platform", hints.value("platform", "")},
          {"platformVersion", hints.value("platformVersion", "")},
          {"architecture", hints.value("architecture", "")},
          {"model", hints.value("model", "")},
          {"mobile", hints.value("mobile", false)},
          {"bitness", hints.value("bitness", "")},
          {"wow64", hints.value("wow64", false)}};
}

std::string Joined(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : ",") + item;
  return joined;
}

}  // namespace

std::string WithoutHeadless(std::string user_agent) {
  static const std::string kHeadless = "HeadlessChrome";
  for (size_t at; (at = user_agent.find(kHeadless)) != std::string::npos;) user_agent.replace(at, kHeadless.size(), "Chrome");
  return user_agent;
}

Json BrandsWithoutHeadless(const Json& brands) {
  Json kept = Json::array();
  for (const Json& brand : brands) {
    if (!brand.is_object() || !brand.value("brand", Json()).is_string()) continue;
    std::string name = brand.value("brand", "");
    if (name.find("Headless") == std::string::npos) kept.push_back({{"brand", name}, {"version", brand.value("version", "")}});
  }
  return kept;
}

BrowserIdentity TakeOnIdentity(DevToolsSession& session, const std::string& session_id,
                               const std::vector<std::string>& languages, fetch::Fetcher& fetcher,
                               Clock::time_point until) {
  Json version = session.Call("Browser.getVersion", Json::object(), until);
  BrowserIdentity identity;
  identity.override_params = {{"userAgent", WithoutHeadless(version.value("userAgent", ""))}};
  // Chromium weighs the list itself (de-DE,de;q=0.9) as fetch::AcceptLanguageHeader does.
  if (!languages.empty()) identity.override_params["acceptLanguage"] = Joined(languages);
  Json evaluated = session.Call("Runtime.evaluate",
                                {{"expression", kHintsScript}, {"awaitPromise", true}, {"returnByValue", true}},
                                until, session_id);
  Json hints = Json::parse(evaluated["result"].value("value", std::string()), nullptr, false);
  // Without hints the override sends none and shows no userAgentData,
  // rather than hints that say another browser.
  if (hints.is_object()) identity.override_params["userAgentMetadata"] = Metadata(hints);
  session.Call("Network.setUserAgentOverride", identity.override_params, until, session_id);
  fetcher.SetUserAgent(identity.override_params["userAgent"].get<std::string>());
  return identity;
}

void ApplyIdentity(DevToolsSession& session, const std::string& session_id, const BrowserIdentity& identity) {
  session.Post("Network.setUserAgentOverride", identity.override_params, session_id);
}

}  // namespace webcrate::browser
