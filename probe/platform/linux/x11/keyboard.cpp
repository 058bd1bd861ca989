#include "platform/linux/x11/keyboard.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

#include "platform/linux/atspi/element.h"
#include "platform/linux/x11/windows.h"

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

XTestKeyboard::XTestKeyboard(XServer* server, Session& session)
    : server_(server), session_(session), keys_([this] { return focusStyle(); }) {}

XTestKeyboard::~XTestKeyboard() {
  if (display_) XCloseDisplay(display_);
}

bool XTestKeyboard::available() {
  if (!available_) {
    if (server_) display_ = XOpenDisplay(server_->displayName().c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    available_ = display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  return *available_;
}

std::optional<KeyEvent> XTestKeyboard::createKeyEvent(int, std::uint16_t keyCode, bool down) {
  if (!available() || !keySymFor(keyCode)) return std::nullopt;
  if (XKeysymToKeycode(display_, *keySymFor(keyCode)) == 0) return std::nullopt;
  return KeyEvent{keyCode, down, 0};
}

ShortcutStyle XTestKeyboard::focusStyle() {
  FrontWindow front;
  if (std::optional<xcb_window_t> window = activeWindow(server_)) {
    WindowApplication facts = windowApplication(server_, *window);
    front.pid = facts.pid.value_or(0);
    front.names = facts.names();
  }
  return shortcutStyle(session_, front);
}

void XTestKeyboard::post(const KeyEvent& event, int) {
  std::optional<unsigned long> sym = keySymFor(event.keyCode);
  if (!available() || !sym || XKeysymToKeycode(display_, *sym) == 0) return;
  for (const KeyStroke& press : keys_.translate(event)) {
    KeyCode code = XKeysymToKeycode(display_, press.sym);
    if (code != 0) XTestFakeKeyEvent(display_, code, press.down ? True : False, CurrentTime);
  }
  XFlush(display_);
}

}  // namespace ax::atspi
