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
// it had made it itself. Before it does, the helper sends a random challenge
// that focuscope sends back, so that it knows its parent holds the pair's
// other end (kwin_connect_main.c). KWin keeps its verdict per connection, so
// the helper may end at once. Main thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "common/wayland_display.h"
#include "kde/kwin_connect_protocol.h"

namespace ax::kde {

// The helper's file name, beside focuscope's executable.
inline constexpr const char* kKwinConnectName = "focuscope-kwin-connect";
// The descriptor of the helper's end of the socket pair.
inline constexpr int kKwinConnectFd = FOCUSCOPE_KWIN_CONNECT_FD;
static_assert(common::WaylandDisplay::kAdoptedRegistryId == FOCUSCOPE_KWIN_REGISTRY_ID &&
              common::WaylandDisplay::kAdoptedCallbackId == FOCUSCOPE_KWIN_CALLBACK_ID);

// Whether `display` is KWin's (its shell protocol, which it offers every
// client) and refuses this process at least one of the restricted protocols
// focuscope uses: then a connection through the helper may have them.
bool kwinWithheldProtocols(const common::WaylandDisplay& display);

// focuscope-kwin-connect, started early so that it works while focuscope
// sets up the rest, and its connection once it is asked for.
class KwinHelper {
 public:
  // Starts the helper found beside this executable; nothing is started when
  // it is missing or cannot start.
  KwinHelper();
  KwinHelper(const KwinHelper&) = delete;
  KwinHelper& operator=(const KwinHelper&) = delete;
  // Ends and reaps a helper not heard from.
  ~KwinHelper();

  // The connection the helper opened, waited for within `bound` (its
  // challenge answered on the way); null when none was started, or it
  // failed or was late (it is then ended). Once:
  // later calls give null. Whether KWin trusts the connection shows in its
  // globals.
  std::unique_ptr<common::WaylandDisplay> connection(std::chrono::milliseconds bound);

 private:
  // Ends the helper if it still runs and waits for it.
  void reap(bool end);

  pid_t pid_ = 0;
  int socket_ = -1;
};

}  // namespace ax::kde
