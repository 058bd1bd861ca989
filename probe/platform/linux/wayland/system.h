// The Wayland window system of WAYLAND_DISPLAY (session.cpp). Main thread
// only.
#pragma once

#include <memory>
#include <span>

#include "common/wayland_provider.h"
#include "common/window_system.h"

namespace ax::atspi {
struct Session;
}  // namespace ax::atspi

namespace ax::wayland {

// The session's window system, whose keyboards ask `session` (which
// outlives it) for the focus, with the providers `providers` make where the
// compositor withholds a protocol, asked in that order. Without a
// compositor that answers, an empty desktop: no front application, an empty
// pasteboard, no key events.
std::unique_ptr<common::WindowSystem> makeWaylandSystem(
    atspi::Session& session, std::span<const common::ProviderMaker> providers);

}  // namespace ax::wayland
