// The clipboard owner's Wayland server: the data-control selection served by
// wayland_selection.cpp.
#include <unistd.h>

#include "clipboard_owner/servers.h"
#include "clipboard_owner/wayland_selection.h"

namespace ax::clipboard_owner {

int serveWaylandClipboard(const OwnerItems& items, const OwnerSetup& setup) {
  bool owned = false;
  serveWaylandSelection(items, setup.display, [&](bool ok) {
    owned = ok;
    if (setup.readyFd < 0) return;
    if (ok) (void)!write(setup.readyFd, "1", 1);
    close(setup.readyFd);
  });
  return owned ? 0 : 1;
}

}  // namespace ax::clipboard_owner
