// The one key table of every keyboard of the Linux desktop that types keys
// (XTest, the virtual keyboard, KWin's fake input, GNOME's remote desktop):
// the copy is Control-C and the paste Control-V, the left Control key held
// around the letter. In a terminal (atspi/terminal.h) the paste holds Shift
// as well, since Control-V is a terminal's literal-next key, and the copy is
// refused: terminals pass Control-Shift-C on as Control-C, an interrupt,
// when nothing is selected. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "ax/desktop.h"

namespace ax::common {

// How the focused control takes the shortcut keys.
enum class ShortcutStyle {
  // Control-V pastes, Control-C copies.
  kOrdinary,
  // Control-Shift-V pastes; no copy keystroke is safe.
  kTerminal,
};

// One key press or release, by X key symbol (Xlib names its event KeyPress).
struct KeyStroke {
  unsigned long sym = 0;
  bool down = false;
};

// A shortcut's presses in steps: the modifiers down, the letter down, the
// letter up, the modifiers up. A keyboard sends the presses of one step
// together and pauses between steps.
using KeySteps = std::vector<std::vector<KeyStroke>>;

// The steps of `shortcut` for a focus of `style`; empty when that focus
// must not get it (the copy in a terminal).
KeySteps shortcutSteps(Shortcut shortcut, ShortcutStyle style);

// Every key symbol that some shortcut presses in some style: a keyboard
// without a key for each of them makes none.
std::vector<unsigned long> shortcutKeySyms();

// A keyboard that types the shortcuts of the key table. It looks at the
// focus once per shortcut, before the first press; a look that ends at or
// after the request deadline (request_deadline.h) sends nothing, since by then
// the focus may be elsewhere.
class KeyTableKeyboard : public Keyboard {
 public:
  ShortcutResult send(Shortcut shortcut, Duration pause) final;

 protected:
  // `focusStyle` tells the style of the focus now.
  explicit KeyTableKeyboard(std::function<ShortcutStyle()> focusStyle)
      : focusStyle_(std::move(focusStyle)) {}

  // Whether the keyboard can type every key of shortcutKeySyms(), setting
  // itself up the first time; asked before each shortcut, before the focus.
  virtual bool ready() = 0;
  // Sends one step's presses in order and hands them over; false when the
  // keyboard failed, which ends the shortcut (its remaining steps are not
  // sent).
  virtual bool sendStep(const std::vector<KeyStroke>& presses) = 0;
  // Called after the last step, or after a step that failed: lets go of
  // what the shortcut held.
  virtual void endShortcut() {}

 private:
  std::function<ShortcutStyle()> focusStyle_;
};

}  // namespace ax::common
