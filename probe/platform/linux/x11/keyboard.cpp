#include "platform/linux/x11/keyboard.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/linux/atspi/element.h"
#include "platform/linux/x11/windows.h"

namespace ax::atspi {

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
