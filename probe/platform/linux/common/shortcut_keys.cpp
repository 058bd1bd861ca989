#include "common/shortcut_keys.h"

#include <X11/keysym.h>

#include <thread>

#include "common/request_deadline.h"

namespace ax::common {

KeySteps shortcutSteps(Shortcut shortcut, ShortcutStyle style) {
  const bool terminal = style == ShortcutStyle::kTerminal;
  if (shortcut == Shortcut::kCopy && terminal) return {};
  const unsigned long letter = shortcut == Shortcut::kCopy ? XK_c : XK_v;
  std::vector<KeyStroke> down = {{XK_Control_L, true}};
  std::vector<KeyStroke> up = {{XK_Control_L, false}};
  if (terminal) {
    down.push_back({XK_Shift_L, true});
    up.insert(up.begin(), {XK_Shift_L, false});
  }
  return {down, {{letter, true}}, {{letter, false}}, up};
}

std::vector<unsigned long> shortcutKeySyms() { return {XK_Control_L, XK_Shift_L, XK_c, XK_v}; }

ShortcutResult KeyTableKeyboard::send(Shortcut shortcut, Duration pause) {
  if (!ready()) return ShortcutResult::kRefused;
  const ShortcutStyle style = focusStyle_();
  if (!requestTimeLeft()) return ShortcutResult::kLate;
  const KeySteps steps = shortcutSteps(shortcut, style);
  if (steps.empty()) return ShortcutResult::kRefused;
  ShortcutResult result = ShortcutResult::kRefused;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0 && pause > Duration::zero()) std::this_thread::sleep_for(pause);
    if (!sendStep(steps[i])) break;
    // From the first press on, the shortcut counts as sent: what it began
    // may still make the application act.
    result = ShortcutResult::kSent;
  }
  endShortcut();
  return result;
}

}  // namespace ax::common
