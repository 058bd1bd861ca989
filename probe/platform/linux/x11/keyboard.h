// Keyboard events through XTest, with the keys of the shared key table
// (shortcut_keys.h). Main thread only.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

#include "ax/desktop.h"
#include "platform/linux/atspi/terminal.h"
#include "platform/linux/shortcut_keys.h"
#include "platform/linux/x11/windows.h"

namespace ax::atspi {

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
