// A connection to KWin that it trusts with its restricted protocols (fake
// input, window management), opened by a small program of its own.
//
// KWin offers those protocols only to an executable that an installed
// .desktop file names, and before it answers such a client's first registry
// it reads the whole executable twice (a hash of the file at the path and of
// the process's /proc/PID/exe). That costs time in proportion to the file's
// size: about 20 ms for focuscope, a fraction of a millisecond for
// focuscope-kwin-connect, which is all the .desktop file names. The helper
// connects, lets KWin check it through one registry round trip, and hands the
// connection (its socket, the ids it used and the globals KWin announced)
// back over a socket pair on descriptor 3; focuscope carries on with it as if
// it had made it itself. KWin keeps its verdict per connection, so the
// helper may end at once. Main thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/linux/wayland/display.h"

namespace ax::atspi {

// The helper's file name, beside focuscope's executable.
inline constexpr const char* kKwinConnectName = "focuscope-kwin-connect";
// The descriptor of the helper's end of the socket pair.
inline constexpr int kKwinConnectFd = 3;

// Whether `display` is KWin's (its shell protocol, which it offers every
// client) and refuses this process at least one of the restricted protocols
// focuscope uses: then a connection through the helper may have them.
bool kwinWithheldProtocols(const WaylandDisplay& display);

// A connection opened by the helper found beside this executable, within
// `bound`; null when the helper is missing, fails or is late (it is then
// ended). Whether KWin trusts it shows in its globals.
std::unique_ptr<WaylandDisplay> kwinConnectionThroughHelper(std::chrono::milliseconds bound);

}  // namespace ax::atspi
