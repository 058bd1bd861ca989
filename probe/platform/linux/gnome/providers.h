// What GNOME offers a Wayland client that its compositor does not: keys, the
// clipboard and application ids through the session bus, each used only
// where the Wayland protocols for it are missing. Whether mutter's remote
// desktop service is there is probed once (NameHasOwner), never guessed from
// the desktop's name. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ax/desktop.h"
#include "platform/linux/gnome/clipboard.h"
#include "platform/linux/gnome/keyboard.h"
#include "platform/linux/gnome/remote_desktop.h"

namespace ax::atspi {

class GnomeProviders {
 public:
  // `focusStyle` as for GnomeKeyboard.
  explicit GnomeProviders(std::function<ShortcutStyle()> focusStyle)
      : keyboard_(service_, std::move(focusStyle)), clipboard_(service_) {}

  // Whether mutter's remote desktop service is on the session bus.
  bool offered() { return service_.offered(); }
  Keyboard& keyboard() { return keyboard_; }
  Pasteboard& pasteboard() { return clipboard_; }
  // The desktop file id of process `pid` (app_id.h), its bus names asked
  // where the service is there; `toolkitName` as for ProcessFacts.
  std::optional<std::string> applicationId(std::int32_t pid, const std::string& toolkitName);

 private:
  // Declared first: destroyed last, after the sessions made on its bus.
  RemoteDesktopService service_;
  GnomeKeyboard keyboard_;
  GnomeClipboard clipboard_;
};

}  // namespace ax::atspi
