// Keyboard events on GNOME through mutter's remote desktop service
// (remote_desktop.h), for sessions whose compositor offers no virtual
// keyboard protocol. The keys come from the shared key table
// (shortcut_keys.h): the interface's key codes become X key symbols, which
// mutter types with the session's keymap, and a terminal gets
// Control-Shift-V and no copy keystroke. Each keystroke (from its first
// press to the release of its last key) runs in a remote desktop session of
// its own, stopped as soon as no key is held, so that GNOME Shell's
// screen-sharing indicator shows only while focuscope types. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "ax/desktop.h"
#include "platform/linux/gnome/remote_desktop.h"
#include "platform/linux/shortcut_keys.h"

namespace ax::atspi {

class GnomeKeyboard final : public Keyboard {
 public:
  // `service` is the session bus's remote desktop service (outlives this);
  // `focusStyle` tells the style of the focus now, asked once per keystroke.
  GnomeKeyboard(RemoteDesktopService& service, std::function<ShortcutStyle()> focusStyle)
      : service_(service), keys_(std::move(focusStyle)) {}

  // Absent when mutter's service is not on the session bus, or for a key
  // code without a key symbol.
  std::optional<KeyEvent> createKeyEvent(int sourceState, std::uint16_t keyCode,
                                         bool down) override;
  // Sends the event's key presses; opens the keystroke's session at its
  // first press and stops it when the last held key is released. A session
  // that cannot be opened, or a press that fails, ends the keystroke:
  // every key still held is released and the session stopped. `tap` has no
  // meaning here.
  void post(const KeyEvent& event, int tap) override;

 private:
  // Releases what is held and stops the session.
  void endKeystroke(Instant deadline);

  RemoteDesktopService& service_;
  ShortcutKeys keys_;
  std::unique_ptr<RemoteDesktopSession> session_;
  // The key symbols pressed and not yet released, in this keystroke.
  std::set<unsigned long> held_;
};

}  // namespace ax::atspi
