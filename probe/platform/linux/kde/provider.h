// What KWin offers a Wayland client that it withholds from focuscope's own
// connection: its window list (plasma_windows.h) and fake input keys
// (fake_input_keyboard.h), on the connection focuscope-kwin-connect opens
// (kwin_connection.h), else on the session's own where KWin offers them
// there. Main thread only.
#pragma once

#include <memory>

#include "common/wayland_provider.h"

namespace ax::kde {

// Starts KWin's helper at once where the compositor offers neither a window
// list nor a virtual keyboard and withholds KWin's protocols, so that it
// works while the rest sets up; heard from at settle().
std::unique_ptr<common::WaylandProvider> makeKdeProvider(const common::ProviderContext& context);

}  // namespace ax::kde
