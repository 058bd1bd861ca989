// One client connection to the Wayland compositor of the session and the
// globals it announces (the first seat and the protocol managers focuscope
// uses). Each part of the Wayland backend binds the global it needs from
// here. Main thread only.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace ax::atspi {

class WaylandDisplay {
 public:
  // A global as the registry announced it.
  struct Global {
    std::uint32_t name = 0;
    std::uint32_t version = 0;
  };

  WaylandDisplay() = default;
  WaylandDisplay(const WaylandDisplay&) = delete;
  WaylandDisplay& operator=(const WaylandDisplay&) = delete;
  ~WaylandDisplay();

  // Connects to the display `name` names (empty: WAYLAND_DISPLAY's) and
  // reads its globals. False when no compositor answers (the backend then
  // sees an empty desktop).
  bool connect(const std::string& name = "");
  wl_display* display() const { return display_; }
  // The seat the session's keyboard and clipboard belong to; null without one.
  wl_seat* seat() const { return seat_; }
  // The global of an interface; absent when the compositor does not offer it.
  std::optional<Global> global(const wl_interface& interface) const;
  // Binds the offered global of `interface` at the lower of its version and
  // `maxVersion`; null when the compositor does not offer it.
  void* bind(const wl_interface& interface, std::uint32_t maxVersion) const;
  // Sends what is queued and handles every event the compositor sent in
  // reply. False when the connection is lost.
  bool roundtrip();

 private:
  static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
  static void onGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::optional<Global> toplevels_, dataControl_, virtualKeyboard_;
  // Every other global, by interface name (the last one of each name).
  std::map<std::string, Global, std::less<>> others_;
};

}  // namespace ax::atspi
