// The front application of a Wayland desktop. Where the compositor tells its
// front window (foreign-toplevel, KWin's window list), it is the application
// of that window: its frame on the AT-SPI desktop is the one with the
// window's title (the one with the `active` state among several), and its
// bundle id is the window's app id. A front window of no application on the
// AT-SPI desktop stands for itself: the window's process where the
// compositor tells it (else 0) and its app id as bundle id and name. Without
// a front window it is the application whose frame has the `active` state,
// without a bundle id. Main thread only.
#pragma once

#include <optional>

#include "ax/desktop.h"
#include "wayland/toplevels.h"

namespace ax::atspi {
struct Session;
}  // namespace ax::atspi

namespace ax::wayland {

// `front` is the front window as the compositor reports it (absent when it
// tells none). Absent when neither an application of the AT-SPI desktop
// matches nor the compositor tells a front window with a title or an app
// id. The name falls back to the app id when AT-SPI gives none. The
// application found on the AT-SPI desktop is handed to the next application
// element of its process made on `session` (application.h), so that it is
// not looked up again.
std::optional<RunningApp> waylandFrontmostApplication(atspi::Session& session,
                                                      const std::optional<Toplevel>& front);

}  // namespace ax::wayland
