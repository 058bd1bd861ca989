// Keyboard events through KWin's fake-input protocol (org_kde_kwin_fake_input,
// version 4), for KDE Plasma sessions, which offer no virtual keyboard. KWin
// offers the protocol only to an executable that an installed .desktop file
// names in its Exec= and lists the protocol for in X-KDE-Wayland-Interfaces
// (the install puts one there for focuscope). Unlike the virtual keyboard,
// the keys go through the seat's own keymap and KWin keeps the modifier
// state from the keys themselves: each key is chosen from the seat's keymap
// (kde/seat_keymap.h), so that Control-V is the key that types "v" in the
// user's layout. The keys come from the shared key table (shortcut_keys.h), so
// a terminal gets Control-Shift-V and no copy keystroke here too. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "ax/desktop.h"
#include "platform/linux/atspi/terminal.h"
#include "platform/linux/kde/seat_keymap.h"
#include "platform/linux/wayland/display.h"
#include "platform/linux/shortcut_keys.h"

struct org_kde_kwin_fake_input;

namespace ax::atspi {

// Whether the compositor of `display` offers fake input at version 4 (the
// first with keys) to this process, from the globals its registry announced.
bool offersFakeInputKeys(const WaylandDisplay& display);

class FakeInputKeyboard final : public Keyboard {
 public:
  // `display` outlives this. `focusStyle` tells the style of the focus now
  // (atspi/terminal.h); it is asked once per keystroke.
  FakeInputKeyboard(WaylandDisplay& display, std::function<ShortcutStyle()> focusStyle)
      : display_(display), keys_(std::move(focusStyle)) {}
  FakeInputKeyboard(const FakeInputKeyboard&) = delete;
  FakeInputKeyboard& operator=(const FakeInputKeyboard&) = delete;
  ~FakeInputKeyboard() override;

  // Absent when the protocol is not offered at version 4, or for a key code
  // whose key the seat's keymap lacks.
  std::optional<KeyEvent> createKeyEvent(int sourceState, std::uint16_t keyCode,
                                         bool down) override;
  // Posts the event's key presses (ShortcutKeys) to the focused surface of
  // the seat. `tap` has no meaning here. Sent at once, followed by a round
  // trip so that KWin has the keys before the caller goes on.
  void post(const KeyEvent& event, int tap) override;

 private:
  // Binds the protocol, introduces focuscope and loads the seat's keymap,
  // once; false when that is not possible.
  bool ready();

  WaylandDisplay& display_;
  bool tried_ = false;
  org_kde_kwin_fake_input* input_ = nullptr;
  SeatKeymap keymap_;
  ShortcutKeys keys_;
};

}  // namespace ax::atspi
