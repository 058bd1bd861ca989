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
#include <string_view>

namespace ax::common {

class WaylandDisplay {
 public:
  // A global as the registry announced it.
  struct Global {
    std::uint32_t name = 0;
    std::uint32_t version = 0;
  };

  // The ids of an adopted connection's registry and round-trip callback.
  static constexpr std::uint32_t kAdoptedRegistryId = 2;
  static constexpr std::uint32_t kAdoptedCallbackId = 3;

  WaylandDisplay() = default;
  WaylandDisplay(const WaylandDisplay&) = delete;
  WaylandDisplay& operator=(const WaylandDisplay&) = delete;
  ~WaylandDisplay();

  // Connects to the display `name` names (empty: WAYLAND_DISPLAY's) and
  // reads its globals. False when no compositor answers (the backend then
  // sees an empty desktop).
  bool connect(const std::string& name = "");
  // Carries on a connection that another process opened on socket `fd`
  // (taken over; closed on failure) with exactly two objects made: the
  // registry (kAdoptedRegistryId), which announced `globals` ("NAME VERSION
  // INTERFACE" lines), and the callback of one round trip
  // (kAdoptedCallbackId), finished. The same ids are taken here without a
  // request, so that the compositor's later events and this side's new
  // objects agree with it. False on a malformed list or when the ids do not
  // come out so.
  bool adopt(int fd, std::string_view globals);
  wl_display* display() const { return display_; }
  // The seat the session's keyboard and clipboard belong to; null without one.
  wl_seat* seat() const { return seat_; }
  // The global of an interface; absent when the compositor does not offer it.
  std::optional<Global> global(const wl_interface& interface) const;
  // Whether the compositor offers a global of this interface name.
  bool offers(std::string_view interfaceName) const;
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
  // An adopted connection's finished round-trip callback, kept so that its id
  // stays taken until the compositor's delete_id for it comes.
  wl_proxy* handedCallback_ = nullptr;
  std::optional<Global> toplevels_, dataControl_, virtualKeyboard_;
  // Every other global, by interface name (the last one of each name).
  std::map<std::string, Global, std::less<>> others_;
};

}  // namespace ax::common
