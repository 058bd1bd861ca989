// The one key table of every keyboard of the Linux desktop: the interface's
// key codes and Command flag are those of the platform the system was made
// for; here they become the Linux shortcut keys: 8 the letter c, 9 the letter
// v, 55 (Command) the left Control key, and the Command flag a held Control
// key. In a terminal (atspi/terminal.h) the shortcut holds Shift as well, so
// that Command-V reaches it as Control-Shift-V, and the letter c is left out:
// a terminal never gets a copy keystroke, which it could pass on as an
// interrupt. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ax/desktop.h"
#include "platform/linux/atspi/terminal.h"

namespace ax::atspi {

// The X key symbol for an interface key code; absent for codes without one.
// The Command key's is the left Control key.
std::optional<unsigned long> keySymFor(std::uint16_t keyCode);

// The X key symbols a shortcut holds down in `style`, in pressing order
// (released in the reverse order): Control, and Shift in a terminal.
std::vector<unsigned long> shortcutModifiers(ShortcutStyle style);

// Whether an interface key is posted at all while the shortcut modifiers of
// `style` are held: not the letter c in a terminal.
bool postsShortcutKey(ShortcutStyle style, std::uint16_t keyCode);

// One key press or release, by X key symbol (Xlib names its event KeyPress).
struct KeyStroke {
  unsigned long sym = 0;
  bool down = false;
};

// The key table at work: turns the interface's key events into the key
// presses of this desktop, one event at a time, keeping what a keystroke
// holds between its events. Shared by the keyboards of both window systems.
class ShortcutKeys {
 public:
  // `focusStyle` tells the style of the focus now; it is asked once per
  // keystroke: at the Command key-down, or at the key-down of a key with the
  // Command flag posted without a Command key (the copy). A keystroke whose
  // style is told only at or after the request deadline (atspi/element.h)
  // gives no presses at all: by then the focus may be elsewhere.
  explicit ShortcutKeys(std::function<ShortcutStyle()> focusStyle)
      : focusStyle_(std::move(focusStyle)) {}

  // The presses for one event, in order; empty for a key code without a key
  // symbol. A Command key-down presses the shortcut modifiers and its key-up
  // releases them; a key with the Command flag and no Command key held is
  // wrapped in them on its own.
  std::vector<KeyStroke> translate(const KeyEvent& event);

 private:
  std::function<ShortcutStyle()> focusStyle_;
  // Set while a Command key-down holds the modifiers.
  bool commandHeld_ = false;
  // The style of the keystroke in progress.
  std::optional<ShortcutStyle> style_;
  // Set while the keystroke in progress is left out.
  bool dropped_ = false;
};

}  // namespace ax::atspi
