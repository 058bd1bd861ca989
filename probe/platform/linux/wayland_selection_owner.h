// A restore of the clipboard on Wayland that outlives the probe. As on X11,
// the compositor keeps no clipboard content of its own: the client whose
// data source is the selection serves every read. serveWaylandSelection is
// that client's work: it takes the seat's selection through the
// data-control protocol and serves the given types until another client
// takes the selection or the compositor goes away.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ax::atspi {

// MIME type and its data, in the order the types are offered.
using SelectionTypes = std::vector<std::pair<std::string, std::string>>;

// Connects to the compositor WAYLAND_DISPLAY names, offers `types` as the
// selection and serves each read whole, several at a time. `ready` is called
// once: true when the selection is ours, false when it cannot be (no
// compositor, no seat, no data-control protocol). Returns when the selection
// is taken by another client and no read is left, or the connection ends. Writes nothing to
// standard error; a reader that goes away only ends its own transfer.
void serveWaylandSelection(const SelectionTypes& types, const std::function<void(bool)>& ready);

// Runs serveWaylandSelection in a detached process of its own and waits
// until that process owns the selection. True when it does; false when the
// process could not start or take the selection within a second.
bool startWaylandSelectionOwner(const SelectionTypes& types);

}  // namespace ax::atspi
