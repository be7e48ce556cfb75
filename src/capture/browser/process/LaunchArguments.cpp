#include "capture/browser/process/LaunchArguments.h"

#include <string_view>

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

std::vector<std::string> LaunchEnvironment(const std::string& folder, const std::vector<std::string>& caller) {
  // Whatever the browser writes goes into its folder, so removing that
  // leaves nothing behind even after a crash.
  std::vector<std::string> environment = {
      "HOME=" + folder,                             // its certificate store, fontconfig's cache
      "TMPDIR=" + folder,                           // its temporary files and sockets
      "XDG_CONFIG_HOME=" + folder + "/.config",     // never the caller's settings
      "XDG_CACHE_HOME=" + folder + "/.cache",       // never the caller's caches
      "XDG_DATA_HOME=" + folder + "/.local/share",  // never the caller's data
  };
  // Taken as the caller has them. No proxy and no CA bundle: webcrate's
  // own fetcher answers every request the browser makes and reads those.
  constexpr std::string_view kPassed[] = {
      "PATH=",             // Debian's chromium is a shell script that runs tools
      "LANG=",             // the page's locale: Intl, dates, numbers
      "LANGUAGE=",         // the browser's own messages, as the reader reads them
      "LC_",               // each locale category the caller sets (LC_ALL too)
      "TZ=",               // the page's clock in the reader's time zone
      "FONTCONFIG_FILE=",  // the fonts the reader configured
      "FONTCONFIG_PATH=",  // where the reader keeps that configuration
  };
  for (std::string_view each : caller) {
    for (std::string_view passed : kPassed) {
      if (each.starts_with(passed)) {
        environment.emplace_back(each);
        break;
      }
    }
  }
  return environment;
}

}  // namespace webcrate::browser
