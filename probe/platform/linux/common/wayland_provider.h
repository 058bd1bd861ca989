// What a desktop's own services add to a Wayland session where its
// compositor withholds a protocol: KWin's window list and fake input on the
// connection its helper opens (kde/), GNOME's keys, clipboard and
// applications' bus names on the session bus (gnome/). The Wayland window system
// asks its providers in the order it was handed them; the first that serves
// a need serves it. Each probes what it offers, never guesses it from the
// desktop's name. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ax/desktop.h"
#include "common/shortcut_keys.h"
#include "common/wayland_display.h"

namespace ax::common {

// The active window as a provider's window list shows it.
struct ProviderWindow {
  std::string appId;
  std::string title;
  std::int32_t pid = 0;
};

class WaylandProvider {
 public:
  virtual ~WaylandProvider() = default;
  // Called once, when the window list or the keyboard is first needed:
  // settles what the provider serves (it may wait, within a bound of its
  // own, for what it started when it was made).
  virtual void settle() {}
  // Whether it lists the windows, where foreign-toplevel does not (asked
  // after settle); activeWindow then tells the front one.
  virtual bool listsWindows() { return false; }
  virtual std::optional<ProviderWindow> activeWindow() { return std::nullopt; }
  // The names process `pid` owns on the desktop's own bus that may be its
  // application id, asked where no window names one: the first facts of
  // the desktop-file rule (common/app_id.h). Empty when the provider knows
  // none.
  virtual std::vector<std::string> applicationNames(std::int32_t) { return {}; }
  // Its pasteboard, where the compositor offers no data-control; null when
  // it has none.
  virtual Pasteboard* pasteboard() { return nullptr; }
  // Its keyboard, where the compositor offers no virtual keyboard (asked
  // after settle); null when it has none.
  virtual Keyboard* keyboard() { return nullptr; }
};

// What a provider is made with: the session's connection to the compositor
// (which outlives it), what that offers, and the style of the focus now.
struct ProviderContext {
  WaylandDisplay& display;
  bool toplevels = false;
  bool virtualKeyboard = false;
  std::function<ShortcutStyle()> focusStyle;
};
using ProviderMaker = std::unique_ptr<WaylandProvider> (*)(const ProviderContext&);

}  // namespace ax::common
