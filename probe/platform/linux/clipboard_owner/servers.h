// The display servers the clipboard owner can serve a selection on, one file
// each (x11.cpp, ...). The owner's entry reads the items and
// hands them to the server its first argument names; a server knows nothing of
// how the items arrived.
#pragma once

#include <string>

#include "clipboard_owner/items.h"

namespace ax::clipboard_owner {

// What every server is given besides the items.
struct OwnerSetup {
  // The display to connect to; empty: the environment's (DISPLAY,
  // WAYLAND_DISPLAY).
  std::string display;
  // Where to write "1" once the selection is owned (then closed). The server
  // writes nothing when it cannot take the selection.
  int readyFd = -1;
  // A server timestamp of the display (X11): the selection is taken only if
  // no client has changed it since, so an owner that starts late never
  // replaces what the user copied in the meantime. 0: take it now.
  unsigned long since = 0;
};

// Takes the selection with `items` and serves each item byte for byte until
// another client takes the selection and no transfer is left, or the display
// goes away. Returns the owner's exit status: 0 after serving, non-zero when
// the selection could not be taken. Owner process only (it may end the
// process when the connection breaks).
using OwnerServer = int (*)(const OwnerItems& items, const OwnerSetup& setup);

// X11: the CLIPBOARD selection; item names are X targets. Offers TARGETS,
// TIMESTAMP and MULTIPLE besides the items, and sends items larger than one
// request incrementally (INCR).
int serveX11Clipboard(const OwnerItems& items, const OwnerSetup& setup);

// Wayland: the seat's selection through the wlroots data-control protocol
// (wayland.cpp); item names are MIME types. `since` has no
// meaning there.
int serveWaylandClipboard(const OwnerItems& items, const OwnerSetup& setup);

}  // namespace ax::clipboard_owner
