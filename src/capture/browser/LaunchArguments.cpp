#include "capture/browser/LaunchArguments.h"

namespace webcrate::browser {

std::vector<std::string> LaunchArguments(const std::string& profile, int dead_proxy_port, bool sandbox) {
  std::vector<std::string> args = {
      "--headless",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile,
      "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight),
      "--hide-scrollbars",
      // The page sees a reader's desktop: a mouse that hovers and points
      // finely, a screen the size of the window, and no automation flag
      // (navigator.webdriver), which sites and consent banners read as a
      // robot. Headless alone reports no pointer, no hover and 800x600.
      "--blink-settings=primaryHoverType=2,availableHoverTypes=2,primaryPointerType=4,availablePointerTypes=4",
      "--screen-info={" + std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight) + "}",
      "--disable-blink-features=AutomationControlled",
      // Nothing the browser does for itself: no first-run, extensions,
      // sync, updates, safe-browsing lookups or other background traffic.
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--disable-component-extensions-with-background-pages",
      "--disable-default-apps",
      "--disable-sync",
      "--disable-component-update",
      "--disable-background-networking",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--disable-breakpad",
      "--no-pings",
      "--no-service-autorun",
      "--password-store=basic",
      "--use-mock-keychain",
      "--mute-audio",
      "--disable-features=Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider,"
      "AutofillServerCommunication,CertificateTransparencyComponentUpdater,InterestFeedContentSuggestions,"
      "PrivacySandboxSettings4,IsolateOrigins,site-per-process",
      // Every frame in one renderer, so one interception and one DOM walk
      // reach them all.
      "--disable-site-isolation-trials",
      // Every request is answered by webcrate's own fetcher; what is not
      // (WebSocket, anything that escapes interception) finds no name and
      // no way out: names resolve to nothing, and connections, loopback
      // ones too, go to a proxy that refuses them. The resolver rule also
      // stops WebTransport, which looks up even a numeric host; WebRTC
      // sends no datagram when UDP may go only through the proxy.
      "--host-resolver-rules=MAP * ~NOTFOUND",
      "--proxy-server=http://127.0.0.1:" + std::to_string(dead_proxy_port),
      "--proxy-bypass-list=<-loopback>",
      "--disable-quic",
      "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
      "--webrtc-ip-handling-policy=disable_non_proxied_udp",
  };
  if (!sandbox) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  return args;
}

}  // namespace webcrate::browser
