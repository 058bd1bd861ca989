#include "platform/linux/keyboard.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace ax::atspi {
namespace {

constexpr std::uint16_t kKeyC = 8;
constexpr std::uint16_t kKeyV = 9;
constexpr std::uint16_t kKeyCommand = 55;

}  // namespace

std::optional<unsigned long> keySymFor(std::uint16_t keyCode) {
  switch (keyCode) {
    case kKeyC:
      return XK_c;
    case kKeyV:
      return XK_v;
    case kKeyCommand:
      return XK_Control_L;
    default:
      return std::nullopt;
  }
}

XTestKeyboard::XTestKeyboard(Display* display) : display_(display) {
  int event = 0, error = 0, major = 0, minor = 0;
  available_ = display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
}

std::optional<KeyEvent> XTestKeyboard::createKeyEvent(int, std::uint16_t keyCode, bool down) {
  if (!available_ || !keySymFor(keyCode)) return std::nullopt;
  if (XKeysymToKeycode(display_, *keySymFor(keyCode)) == 0) return std::nullopt;
  return KeyEvent{keyCode, down, 0};
}

void XTestKeyboard::post(const KeyEvent& event, int) {
  std::optional<unsigned long> sym = keySymFor(event.keyCode);
  if (!available_ || !sym) return;
  KeyCode code = XKeysymToKeycode(display_, *sym);
  KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
  if (code == 0) return;
  if (event.keyCode == kKeyCommand) {
    XTestFakeKeyEvent(display_, code, event.down ? True : False, CurrentTime);
    commandHeld_ = event.down;
  } else {
    bool wrap = (event.flags & kCommandFlag) != 0 && !commandHeld_ && control != 0;
    if (wrap) XTestFakeKeyEvent(display_, control, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, event.down ? True : False, CurrentTime);
    if (wrap) XTestFakeKeyEvent(display_, control, False, CurrentTime);
  }
  XFlush(display_);
}

}  // namespace ax::atspi
