// The shortcuts of the key table (common/shortcut_keys.h) through XTest. Main
// thread only.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "atspi/terminal.h"
#include "common/shortcut_keys.h"
#include "x11/windows.h"

namespace ax::x11 {

class XTestKeyboard final : public common::KeyTableKeyboard {
 public:
  // `server` may be null (no X server): every shortcut is then refused.
  // Keys go over a connection of Xlib's to the same display, opened at the
  // first shortcut, to the focused window. The focus is looked at once per
  // shortcut, through the active window and its process, and asked of
  // `session` (terminal.h) through `server`; both outlive this.
  XTestKeyboard(XServer* server, atspi::Session& session);
  ~XTestKeyboard() override;

 private:
  // Whether the X server offers XTest and a key code for every key of the
  // table, asked at the first shortcut: a capture that sends none makes no
  // request for it.
  bool ready() override;
  // Flushed at once.
  bool sendStep(const std::vector<common::KeyStroke>& presses) override;

  // The style of the focus now.
  common::ShortcutStyle focusStyle();

  XServer* server_;
  // Opened with the first shortcut; null until then, or without a server.
  Display* display_ = nullptr;
  atspi::Session& session_;
  std::optional<bool> ready_;
};

}  // namespace ax::x11
