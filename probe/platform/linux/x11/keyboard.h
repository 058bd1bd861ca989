// Keyboard events through XTest. The interface's key codes and Command flag
// are those of the platform the system was made for; here they become the
// Linux shortcut keys: 8 the letter c, 9 the letter v, 55 (Command) the left
// Control key, and the Command flag a held Control key. In a terminal
// (atspi/terminal.h) the shortcut holds Shift as well, so that Command-V reaches
// it as Control-Shift-V, and the letter c is left out: a terminal never gets
// a copy keystroke, which it could pass on as an interrupt. Main thread only.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ax/desktop.h"
#include "platform/linux/atspi/terminal.h"
#include "platform/linux/x11/windows.h"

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

class XTestKeyboard final : public Keyboard {
 public:
  // `server` may be null (no X server): no event can then be made. Events go
  // over a connection of Xlib's to the same display, opened at the first
  // keystroke. The focus is asked of `session` (terminal.h) through
  // `server`; both outlive this.
  XTestKeyboard(XServer* server, Session& session);
  ~XTestKeyboard() override;

  std::optional<KeyEvent> createKeyEvent(int sourceState, std::uint16_t keyCode,
                                         bool down) override;
  // Posts the event's key presses (ShortcutKeys) to the focused window; the
  // focus is looked at once per keystroke, through the active window and its
  // process. `tap` has no meaning here. Flushed at once.
  void post(const KeyEvent& event, int tap) override;

 private:
  // The style of the focus now.
  ShortcutStyle focusStyle();

  // Whether the X server offers XTest, asked on the first key event: a
  // capture that posts none makes no request for it.
  bool available();

  XServer* server_;
  // Opened with the first keystroke; null until then, or without a server.
  Display* display_ = nullptr;
  Session& session_;
  std::optional<bool> available_;
  ShortcutKeys keys_;
};

}  // namespace ax::atspi
