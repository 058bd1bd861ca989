// Keyboard events through the virtual-keyboard protocol (offered by wlroots
// compositors), with the same key codes and Command flag as the X11
// keyboard (shortcut_keys.h): 8 the letter c, 9 the letter v, 55 the left Control
// key. The virtual keyboard carries a keymap of its own (a US layout made by
// xkbcommon), which holds those keys and Shift. The keys come from the
// shared key table (shortcut_keys.h), so a terminal gets Control-Shift-V and no
// copy keystroke here too. Main thread only.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "ax/desktop.h"
#include "platform/linux/shortcut_keys.h"
#include "platform/linux/wayland/display.h"

struct zwp_virtual_keyboard_v1;

namespace ax::atspi {

class WaylandKeyboard final : public Keyboard {
 public:
  // `display` may be null (no compositor): no event can then be made.
  // `focusStyle` tells the style of the focus now (atspi/terminal.h); it is asked
  // once per keystroke.
  WaylandKeyboard(WaylandDisplay* display, std::function<ShortcutStyle()> focusStyle)
      : display_(display), keys_(std::move(focusStyle)) {}
  WaylandKeyboard(const WaylandKeyboard&) = delete;
  WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;
  ~WaylandKeyboard() override;

  // Absent when the compositor offers no virtual keyboard, or for a key code
  // the keymap lacks.
  std::optional<KeyEvent> createKeyEvent(int sourceState, std::uint16_t keyCode,
                                         bool down) override;
  // Posts the event's key presses (ShortcutKeys) to the focused surface of
  // the seat, with the modifier state they make. `tap` has no meaning here.
  // Sent at once.
  void post(const KeyEvent& event, int tap) override;

 private:
  // Creates the virtual keyboard and hands it the keymap, once; false when
  // that is not possible.
  bool ready();
  // The evdev code of an interface key code's key, or of an X key symbol;
  // absent when the keymap lacks it.
  std::optional<std::uint32_t> evdevCode(std::uint16_t keyCode) const;
  std::optional<std::uint32_t> evdevCodeOfSym(unsigned long sym) const;
  void sendKey(std::uint32_t code, bool down);
  // Tells the compositor the modifiers now held.
  void sendModifiers();

  WaylandDisplay* display_;
  bool tried_ = false;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  std::uint32_t controlMask_ = 0;
  std::uint32_t shiftMask_ = 0;
  bool controlHeld_ = false;
  bool shiftHeld_ = false;
  ShortcutKeys keys_;
};

}  // namespace ax::atspi
