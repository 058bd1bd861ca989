// The shortcuts of the key table (common/shortcut_keys.h) through the
// virtual-keyboard protocol (offered by wlroots compositors). The virtual
// keyboard carries a keymap of its own (a US layout made by xkbcommon),
// which holds every key of the table. Main thread only.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/shortcut_keys.h"
#include "common/wayland_display.h"

struct zwp_virtual_keyboard_v1;

namespace ax::wayland {

class WaylandKeyboard final : public common::KeyTableKeyboard {
 public:
  // `display` may be null (no compositor): every shortcut is then refused.
  // `focusStyle` tells the style of the focus now (atspi/terminal.h).
  WaylandKeyboard(common::WaylandDisplay* display,
                  std::function<common::ShortcutStyle()> focusStyle)
      : common::KeyTableKeyboard(std::move(focusStyle)), display_(display) {}
  WaylandKeyboard(const WaylandKeyboard&) = delete;
  WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;
  ~WaylandKeyboard() override;

 private:
  // Creates the virtual keyboard and hands it the keymap, once; false when
  // that is not possible (no virtual keyboard offered, a key missing).
  bool ready() override;
  // Sends the presses to the focused surface of the seat, with the modifier
  // state they make, then waits for the compositor to have them.
  bool sendStep(const std::vector<common::KeyStroke>& presses) override;
  // The evdev code of an X key symbol; absent when the keymap lacks it.
  std::optional<std::uint32_t> evdevCodeOfSym(unsigned long sym) const;
  void sendKey(std::uint32_t code, bool down);
  // Tells the compositor the modifiers now held.
  void sendModifiers();

  common::WaylandDisplay* display_;
  bool tried_ = false;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  std::uint32_t controlMask_ = 0;
  std::uint32_t shiftMask_ = 0;
  bool controlHeld_ = false;
  bool shiftHeld_ = false;
};

}  // namespace ax::wayland
