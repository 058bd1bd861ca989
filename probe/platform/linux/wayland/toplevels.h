// The compositor's toplevel windows through the wlroots foreign-toplevel
// protocol (sway, Hyprland, river, labwc offer it): each one's app id and
// title, and which one is activated. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/wayland_display.h"

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace ax::wayland {

struct Toplevel {
  std::string appId;
  std::string title;
  bool activated = false;
  // Its process where the protocol tells it (KWin's window list); 0 under
  // foreign-toplevel, which does not.
  std::int32_t pid = 0;
};

class WaylandToplevels {
 public:
  // Binds the protocol when `display` offers it; `display` outlives this.
  explicit WaylandToplevels(common::WaylandDisplay& display);
  WaylandToplevels(const WaylandToplevels&) = delete;
  WaylandToplevels& operator=(const WaylandToplevels&) = delete;
  ~WaylandToplevels();

  // Whether the compositor offers the protocol.
  bool available() const { return manager_ != nullptr; }
  // The activated toplevel as the compositor reports it now (one round
  // trip); absent without the protocol or when no toplevel is activated.
  std::optional<Toplevel> activated();

 private:
  struct Handle;
  static void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager,
                         zwlr_foreign_toplevel_handle_v1* handle);
  static void onFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager);

  common::WaylandDisplay& display_;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  std::vector<std::unique_ptr<Handle>> handles_;
};

}  // namespace ax::wayland
