// Keyboard events through XTest. The interface's key codes and Command flag
// are those of the platform the system was made for; here they become the
// Linux shortcut keys: 8 the letter c, 9 the letter v, 55 (Command) the left
// Control key, and the Command flag a held Control key. Main thread only.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

#include "ax/desktop.h"

namespace ax::atspi {

// The X key symbol for an interface key code; absent for codes without one.
std::optional<unsigned long> keySymFor(std::uint16_t keyCode);

class XTestKeyboard final : public Keyboard {
 public:
  // `display` may be null (no X server): no event can then be made.
  explicit XTestKeyboard(Display* display);

  std::optional<KeyEvent> createKeyEvent(int sourceState, std::uint16_t keyCode,
                                         bool down) override;
  // Posts the key to the focused window; a key event with the Command flag is
  // wrapped in Control down and up unless a posted Command key holds Control
  // already. `tap` has no meaning here. Flushed at once.
  void post(const KeyEvent& event, int tap) override;

 private:
  Display* display_;
  bool available_ = false;
  // Set while a posted Command key-down holds Control.
  bool commandHeld_ = false;
};

}  // namespace ax::atspi
