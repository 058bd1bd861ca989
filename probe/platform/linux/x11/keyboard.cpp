#include "x11/keyboard.h"

#include <X11/extensions/XTest.h>

#include "x11/windows.h"

namespace ax::x11 {

XTestKeyboard::XTestKeyboard(XServer* server, atspi::Session& session)
    : common::KeyTableKeyboard([this] { return focusStyle(); }),
      server_(server),
      session_(session) {}

XTestKeyboard::~XTestKeyboard() {
  if (display_) XCloseDisplay(display_);
}

bool XTestKeyboard::ready() {
  if (!ready_) {
    if (server_) display_ = XOpenDisplay(server_->displayName().c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    ready_ = display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    for (unsigned long sym : common::shortcutKeySyms()) {
      if (*ready_ && XKeysymToKeycode(display_, sym) == 0) ready_ = false;
    }
  }
  return *ready_;
}

common::ShortcutStyle XTestKeyboard::focusStyle() {
  atspi::FrontWindow front;
  if (std::optional<xcb_window_t> window = activeWindow(server_)) {
    WindowApplication facts = windowApplication(server_, *window);
    front.pid = facts.pid.value_or(0);
    front.names = facts.names();
  }
  return atspi::shortcutStyle(session_, front);
}

bool XTestKeyboard::sendStep(const std::vector<common::KeyStroke>& presses) {
  for (const common::KeyStroke& press : presses) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, press.sym), press.down ? True : False,
                      CurrentTime);
  }
  XFlush(display_);
  return true;
}

}  // namespace ax::x11
