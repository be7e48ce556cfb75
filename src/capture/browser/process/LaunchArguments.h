// The command line and environment a browser is started with: headless, a
// profile of its own, the DevTools protocol on file descriptors 3 and 4, no
// way to reach the network by itself, and none of the caller's settings
// beyond those that shape how a page looks.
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

// The browser's whole environment, as NAME=value: its home, temporary and
// XDG folders inside `folder`, and from `caller` (this process's
// environment, as NAME=value) only the variables named in
// LaunchEnvironment's list. Anything else, a
// secret or a proxy, could be read from /proc by whoever shares the
// browser's uid, and the browser has no use for it.
std::vector<std::string> LaunchEnvironment(const std::string& folder, const std::vector<std::string>& caller);

}  // namespace webcrate::browser
