#include "platform/linux/shortcut_keys.h"

#include <X11/keysym.h>

#include <algorithm>

#include "platform/linux/atspi/element.h"

namespace ax::atspi {
namespace {

constexpr std::uint16_t kKeyC = 8;
constexpr std::uint16_t kKeyV = 9;
constexpr std::uint16_t kKeyCommand = 55;

}  // namespace

std::optional<unsigned long> keySymFor(std::uint16_t keyCode) {
  switch (keyCode) {
    case kKeyC: return XK_c;
    case kKeyV: return XK_v;
    case kKeyCommand: return XK_Control_L;
    default: return std::nullopt;
  }
}

std::vector<unsigned long> shortcutModifiers(ShortcutStyle style) {
  if (style == ShortcutStyle::kOrdinary) return {XK_Control_L};
  return {XK_Control_L, XK_Shift_L};
}

bool postsShortcutKey(ShortcutStyle style, std::uint16_t keyCode) {
  return !(style == ShortcutStyle::kTerminal && keyCode == kKeyC);
}

std::vector<KeyStroke> ShortcutKeys::translate(const KeyEvent& event) {
  std::vector<KeyStroke> presses;
  std::optional<unsigned long> sym = keySymFor(event.keyCode);
  if (!sym) return presses;
  auto modifiers = [&presses](ShortcutStyle style, bool down) {
    std::vector<unsigned long> syms = shortcutModifiers(style);
    if (!down) std::reverse(syms.begin(), syms.end());
    for (unsigned long modifier : syms) presses.push_back({modifier, down});
  };
  // The style of the focus now, unless it came too late.
  auto look = [this] {
    style_ = focusStyle_();
    dropped_ = !requestTimeLeft();
  };
  if (event.keyCode == kKeyCommand) {
    if (event.down) {
      look();
      if (!dropped_) modifiers(*style_, true);
    } else {
      if (!dropped_) modifiers(style_.value_or(ShortcutStyle::kOrdinary), false);
      style_.reset();
      dropped_ = false;
    }
    commandHeld_ = event.down;
  } else if ((event.flags & kCommandFlag) == 0) {
    presses.push_back({*sym, event.down});
  } else if (commandHeld_) {
    if (!dropped_ && postsShortcutKey(*style_, event.keyCode)) {
      presses.push_back({*sym, event.down});
    }
  } else {
    // A shortcut without Command key events (the copy): its key-down starts
    // the keystroke, its key-up ends it.
    if (event.down || !style_) look();
    if (dropped_) {
      if (!event.down) {
        style_.reset();
        dropped_ = false;
      }
      return presses;
    }
    if (postsShortcutKey(*style_, event.keyCode)) {
      modifiers(*style_, true);
      presses.push_back({*sym, event.down});
      modifiers(*style_, false);
    }
    if (!event.down) style_.reset();
  }
  return presses;
}

}  // namespace ax::atspi
