// Keyboard events on GNOME through mutter's remote desktop service
// (remote_desktop.h), for sessions whose compositor offers no virtual
// keyboard protocol. The shortcuts are those of the key table
// (common/shortcut_keys.h), whose X key symbols mutter types with the session's
// keymap. Each shortcut runs in a remote desktop session of its own, stopped
// as soon as its keys are up, so that GNOME Shell's screen-sharing indicator
// shows only while focuscope types. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "common/shortcut_keys.h"
#include "gnome/remote_desktop.h"

namespace ax::gnome {

class GnomeKeyboard final : public common::KeyTableKeyboard {
 public:
  // `service` is the session bus's remote desktop service (outlives this);
  // `focusStyle` tells the style of the focus now.
  GnomeKeyboard(RemoteDesktopService& service, std::function<common::ShortcutStyle()> focusStyle)
      : common::KeyTableKeyboard(std::move(focusStyle)), service_(service) {}

  // Each shortcut's session puts up GNOME Shell's screen-sharing indicator.
  bool shortcutIsVisible() const override { return true; }

 private:
  // Whether mutter's service is on the session bus.
  bool ready() override;
  // Sends the presses; opens the shortcut's session at its first step. A
  // session that cannot be opened, or a press that fails, ends the
  // shortcut.
  bool sendStep(const std::vector<common::KeyStroke>& presses) override;
  // Releases what is still held and stops the session.
  void endShortcut() override;

  RemoteDesktopService& service_;
  std::unique_ptr<RemoteDesktopSession> session_;
  // The key symbols pressed and not yet released, in this shortcut.
  std::set<unsigned long> held_;
  // When the shortcut's calls must be done by.
  Instant deadline_;
};

}  // namespace ax::gnome
