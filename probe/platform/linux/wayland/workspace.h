// The front application of a Wayland desktop. Where the compositor offers
// the foreign-toplevel protocol, it is the application of the activated
// toplevel: its frame on the AT-SPI desktop is the one with the toplevel's
// title (the one with the `active` state among several), and its bundle id
// is the toplevel's app id. Elsewhere it is the application whose frame has
// the `active` state, without a bundle id. Main thread only.
#pragma once

#include <optional>

#include "ax/desktop.h"
#include "platform/linux/wayland/toplevels.h"

namespace ax::atspi {

// Absent when no application of the AT-SPI desktop matches (none is active,
// or the front window's application has no accessibility). `toplevels` may
// be null. The name falls back to the app id when AT-SPI gives none.
std::optional<RunningApp> waylandFrontmostApplication(WaylandToplevels* toplevels);

// The same for a front window the caller found through another protocol
// (KWin's window management); absent `front`: the active frame's
// application, without a bundle id.
std::optional<RunningApp> waylandFrontmostApplication(const std::optional<Toplevel>& front);

}  // namespace ax::atspi
