// Keyboard events through KWin's fake-input protocol (org_kde_kwin_fake_input,
// version 4), for KDE Plasma sessions, which offer no virtual keyboard. KWin
// offers the protocol only to an executable that an installed .desktop file
// names in its Exec= and lists the protocol for in X-KDE-Wayland-Interfaces
// (the install puts one there for focuscope). Unlike the virtual keyboard,
// the keys go through the seat's own keymap and KWin keeps the modifier
// state from the keys themselves: each key is chosen from the seat's keymap
// (kde/seat_keymap.h), so that Control-V is the key that types "v" in the
// user's layout. The shortcuts are those of the key table
// (common/shortcut_keys.h). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/shortcut_keys.h"
#include "common/wayland_display.h"
#include "kde/seat_keymap.h"

struct org_kde_kwin_fake_input;

namespace ax::kde {

// Whether the compositor of `display` offers fake input at version 4 (the
// first with keys) to this process, from the globals its registry announced.
bool offersFakeInputKeys(const common::WaylandDisplay& display);

class FakeInputKeyboard final : public common::KeyTableKeyboard {
 public:
  // `display` outlives this. `focusStyle` tells the style of the focus now
  // (atspi/terminal.h).
  FakeInputKeyboard(common::WaylandDisplay& display,
                    std::function<common::ShortcutStyle()> focusStyle)
      : common::KeyTableKeyboard(std::move(focusStyle)), display_(display) {}
  FakeInputKeyboard(const FakeInputKeyboard&) = delete;
  FakeInputKeyboard& operator=(const FakeInputKeyboard&) = delete;
  ~FakeInputKeyboard() override;

 private:
  // Binds the protocol, introduces focuscope and loads the seat's keymap,
  // once; false when that is not possible or the keymap lacks a key of the
  // table.
  bool ready() override;
  // Sends the presses to the focused surface of the seat, followed by a
  // round trip so that KWin has the keys before the caller goes on.
  bool sendStep(const std::vector<common::KeyStroke>& presses) override;

  common::WaylandDisplay& display_;
  bool tried_ = false;
  org_kde_kwin_fake_input* input_ = nullptr;
  SeatKeymap keymap_;
};

}  // namespace ax::kde
