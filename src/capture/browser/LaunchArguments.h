// The command line a browser is started with: headless, a profile of its
// own, the DevTools protocol on file descriptors 3 and 4, and no way to
// reach the network by itself.
#pragma once

#include <string>
#include <vector>

namespace webcrate::browser {

// Width and height of the window the page is laid out in: a desktop's.
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;

// `dead_proxy_port`: a port on 127.0.0.1 that refuses every connection;
// whatever the browser would send past the interception goes there.
// `sandbox` is off only where the browser cannot use it (run as root).
std::vector<std::string> LaunchArguments(const std::string& profile, int dead_proxy_port, bool sandbox);

}  // namespace webcrate::browser
