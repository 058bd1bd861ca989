#include "common/wayland_display.h"

#include <unistd.h>

#include <charconv>
#include <cstring>

#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-data-control-unstable-v1-client.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace ax::common {
WaylandDisplay::~WaylandDisplay() {
  if (seat_) wl_seat_destroy(seat_);
  if (handedCallback_) wl_proxy_destroy(handedCallback_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
}

void WaylandDisplay::onGlobal(void* data, wl_registry* registry, std::uint32_t name,
                              const char* interface, std::uint32_t version) {
  auto* self = static_cast<WaylandDisplay*>(data);
  Global global{name, version};
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
    self->seat_ = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, version < 2 ? version : 2));
  } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
    self->toplevels_ = global;
  } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
    self->dataControl_ = global;
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    self->virtualKeyboard_ = global;
  } else {
    self->others_[interface] = global;
  }
}

void WaylandDisplay::onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

bool WaylandDisplay::connect(const std::string& name) {
  if (display_) return true;
  display_ = wl_display_connect(name.empty() ? nullptr : name.c_str());
  if (!display_) return false;
  static const wl_registry_listener listener = {onGlobal, onGlobalRemove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &listener, this);
  return roundtrip();
}

bool WaylandDisplay::adopt(int fd, std::string_view globals) {
  if (display_) {
    close(fd);
    return false;
  }
  // libwayland closes the descriptor itself when this fails.
  display_ = wl_display_connect_to_fd(fd);
  if (!display_) return false;
  // Made in the order the other process made them, so they take its ids.
  auto* registry = static_cast<wl_registry*>(static_cast<void*>(
      wl_proxy_create(reinterpret_cast<wl_proxy*>(display_), &wl_registry_interface)));
  handedCallback_ = wl_proxy_create(reinterpret_cast<wl_proxy*>(display_), &wl_callback_interface);
  if (!registry || !handedCallback_ ||
      wl_proxy_get_id(reinterpret_cast<wl_proxy*>(registry)) != kAdoptedRegistryId ||
      wl_proxy_get_id(handedCallback_) != kAdoptedCallbackId) {
    if (registry) wl_registry_destroy(registry);
    return false;
  }
  registry_ = registry;
  static const wl_registry_listener listener = {onGlobal, onGlobalRemove};
  wl_registry_add_listener(registry_, &listener, this);
  while (!globals.empty()) {
    std::size_t end = globals.find('\n');
    std::string_view line = globals.substr(0, end);
    globals.remove_prefix(end == std::string_view::npos ? globals.size() : end + 1);
    std::uint32_t name = 0, version = 0;
    const char* first = line.data();
    const char* last = line.data() + line.size();
    auto [afterName, nameError] = std::from_chars(first, last, name);
    if (nameError != std::errc() || afterName == last || *afterName != ' ') return false;
    auto [afterVersion, versionError] = std::from_chars(afterName + 1, last, version);
    if (versionError != std::errc() || afterVersion == last || *afterVersion != ' ') return false;
    std::string interface(afterVersion + 1, last);
    if (interface.empty() || interface.find(' ') != std::string::npos) return false;
    onGlobal(this, registry_, name, interface.c_str(), version);
  }
  return true;
}

bool WaylandDisplay::offers(std::string_view interfaceName) const {
  if (interfaceName == zwlr_foreign_toplevel_manager_v1_interface.name)
    return toplevels_.has_value();
  if (interfaceName == zwlr_data_control_manager_v1_interface.name) return dataControl_.has_value();
  if (interfaceName == zwp_virtual_keyboard_manager_v1_interface.name) {
    return virtualKeyboard_.has_value();
  }
  return others_.find(interfaceName) != others_.end();
}

std::optional<WaylandDisplay::Global> WaylandDisplay::global(const wl_interface& interface) const {
  if (&interface == &zwlr_foreign_toplevel_manager_v1_interface) return toplevels_;
  if (&interface == &zwlr_data_control_manager_v1_interface) return dataControl_;
  if (&interface == &zwp_virtual_keyboard_manager_v1_interface) return virtualKeyboard_;
  auto other = others_.find(std::string_view(interface.name));
  if (other != others_.end()) return other->second;
  return std::nullopt;
}

void* WaylandDisplay::bind(const wl_interface& interface, std::uint32_t maxVersion) const {
  std::optional<Global> offered = global(interface);
  if (!offered || !registry_) return nullptr;
  std::uint32_t version = offered->version < maxVersion ? offered->version : maxVersion;
  return wl_registry_bind(registry_, offered->name, &interface, version);
}

bool WaylandDisplay::roundtrip() { return display_ && wl_display_roundtrip(display_) >= 0; }

}  // namespace ax::common
