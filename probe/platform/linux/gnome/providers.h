// What GNOME offers a Wayland client that its compositor does not: keys, the
// clipboard and application ids through the session bus, each used only
// where the Wayland protocols for it are missing. Whether mutter's remote
// desktop service is there is probed once (NameHasOwner), never guessed from
// the desktop's name. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ax/desktop.h"
#include "common/wayland_provider.h"
#include "gnome/clipboard.h"
#include "gnome/keyboard.h"
#include "gnome/remote_desktop.h"

namespace ax::gnome {

class GnomeProviders final : public common::WaylandProvider {
 public:
  // `focusStyle` as for GnomeKeyboard.
  explicit GnomeProviders(std::function<common::ShortcutStyle()> focusStyle)
      : keyboard_(service_, std::move(focusStyle)), clipboard_(service_) {}

  // Whether mutter's remote desktop service is on the session bus.
  bool offered() { return service_.offered(); }
  // Each where the service is there, else none.
  Keyboard* keyboard() override { return offered() ? &keyboard_ : nullptr; }
  Pasteboard* pasteboard() override { return offered() ? &clipboard_ : nullptr; }
  // The session bus's names of process `pid` (bus_names.h) where the
  // service is there, else none.
  std::vector<std::string> applicationNames(std::int32_t pid) override;

 private:
  // Declared first: destroyed last, after the sessions made on its bus.
  RemoteDesktopService service_;
  GnomeKeyboard keyboard_;
  GnomeClipboard clipboard_;
};

// GNOME's services for a Wayland session (common/wayland_provider.h).
std::unique_ptr<common::WaylandProvider> makeGnomeProvider(const common::ProviderContext& context);

}  // namespace ax::gnome
