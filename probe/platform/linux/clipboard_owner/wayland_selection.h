// A restore of the clipboard on Wayland that outlives the probe. As on X11,
// the compositor keeps no clipboard content of its own: the client whose
// data source is the selection serves every read. serveWaylandSelection is
// that client's work: it takes the seat's selection through the
// data-control protocol and serves the given types until another client
// takes the selection or the compositor goes away.
#pragma once

#include <functional>
#include <string>

#include "clipboard_owner/items.h"

namespace ax::clipboard_owner {

// Connects to the compositor `display` names (empty: WAYLAND_DISPLAY's),
// offers `types` (MIME types and their data, in that order) as the
// selection and serves each read whole, several at a time. `ready` is called
// once: true when the selection is ours, false when it cannot be (no
// compositor, no seat, no data-control protocol). Returns when the selection
// is taken by another client and no read is left, or the connection ends. Writes nothing to
// standard error; a reader that goes away only ends its own transfer.
// Owner process only (focuscope-clipboard-owner --wayland).
void serveWaylandSelection(const OwnerItems& types, const std::string& display,
                           const std::function<void(bool)>& ready);

}  // namespace ax::clipboard_owner
