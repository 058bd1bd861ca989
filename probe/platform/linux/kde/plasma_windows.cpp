#include "kde/plasma_windows.h"

#include <algorithm>

#include "plasma-window-management-client.h"
#include "text/unicode.h"

namespace ax::kde {
namespace {

// The newest version whose events the generated listeners cover.
constexpr std::uint32_t kNewestVersion = 16;
// From this version on windows are announced with their uuid, and asked for
// by it.
constexpr std::uint32_t kUuidVersion = 13;

}  // namespace

// One window and what the compositor has said of it so far.
struct PlasmaWindows::Handle {
  org_kde_plasma_window* proxy = nullptr;
  // The destroy request exists from version 4 on; before it the proxy is
  // only let go of.
  bool destroyRequest = true;
  PlasmaWindow window;
  bool active = false;
  bool gone = false;

  ~Handle() {
    if (!proxy) return;
    if (destroyRequest) {
      org_kde_plasma_window_destroy(proxy);
    } else {
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxy));
    }
  }

  static Handle* of(void* data) { return static_cast<Handle*>(data); }
  // The strings are meant to be UTF-8, but nothing on the way checks that
  // they are: each ill-formed sequence becomes U+FFFD.
  static void onTitle(void* data, org_kde_plasma_window*, const char* title) {
    of(data)->window.title = focuscope::text::validUtf8(title ? title : "");
  }
  static void onAppId(void* data, org_kde_plasma_window*, const char* appId) {
    of(data)->window.appId = focuscope::text::validUtf8(appId ? appId : "");
  }
  static void onState(void* data, org_kde_plasma_window*, std::uint32_t flags) {
    of(data)->active = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
  }
  static void onPid(void* data, org_kde_plasma_window*, std::uint32_t pid) {
    of(data)->window.pid = static_cast<std::int32_t>(pid);
  }
  static void onUnmapped(void* data, org_kde_plasma_window*) { of(data)->gone = true; }
  static void onInt(void*, org_kde_plasma_window*, std::int32_t) {}
  static void onString(void*, org_kde_plasma_window*, const char*) {}
  static void onNothing(void*, org_kde_plasma_window*) {}
  static void onParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
  static void onGeometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t,
                         std::uint32_t) {}
  static void onMenu(void*, org_kde_plasma_window*, const char*, const char*) {}

  static const org_kde_plasma_window_listener& listener() {
    static const org_kde_plasma_window_listener events = {
        onTitle,     // title_changed
        onAppId,     // app_id_changed
        onState,     // state_changed
        onInt,       // virtual_desktop_changed
        onString,    // themed_icon_name_changed
        onUnmapped,  // unmapped
        onNothing,   // initial_state
        onParent,    // parent_window
        onGeometry,  // geometry
        onNothing,   // icon_changed
        onPid,       // pid_changed
        onString,    // virtual_desktop_entered
        onString,    // virtual_desktop_left
        onMenu,      // application_menu
        onString,    // activity_entered
        onString,    // activity_left
        onString,    // resource_name_changed
    };
    return events;
  }
};

PlasmaWindows::PlasmaWindows(common::WaylandDisplay& display) : display_(display) {
  std::optional<common::WaylandDisplay::Global> global =
      display_.global(org_kde_plasma_window_management_interface);
  if (!global) return;
  version_ = std::min(global->version, kNewestVersion);
  manager_ = static_cast<org_kde_plasma_window_management*>(
      display_.bind(org_kde_plasma_window_management_interface, kNewestVersion));
  if (!manager_) return;
  static const org_kde_plasma_window_management_listener events = {
      onShowDesktopChanged, onWindow, onStackingOrderChanged, onStackingOrderUuidChanged,
      onWindowWithUuid};
  org_kde_plasma_window_management_add_listener(manager_, &events, this);
}

PlasmaWindows::~PlasmaWindows() {
  handles_.clear();
  if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
}

void PlasmaWindows::onShowDesktopChanged(void*, org_kde_plasma_window_management*, std::uint32_t) {}
void PlasmaWindows::onStackingOrderChanged(void*, org_kde_plasma_window_management*, wl_array*) {}
void PlasmaWindows::onStackingOrderUuidChanged(void*, org_kde_plasma_window_management*,
                                               const char*) {}

void PlasmaWindows::onWindow(void* data, org_kde_plasma_window_management* manager,
                             std::uint32_t id) {
  auto* self = static_cast<PlasmaWindows*>(data);
  // Newer versions announce each window once more with its uuid.
  if (self->version_ >= kUuidVersion) return;
  self->adopt(org_kde_plasma_window_management_get_window(manager, id));
}

void PlasmaWindows::onWindowWithUuid(void* data, org_kde_plasma_window_management* manager,
                                     std::uint32_t, const char* uuid) {
  auto* self = static_cast<PlasmaWindows*>(data);
  if (!uuid) return;
  self->adopt(org_kde_plasma_window_management_get_window_by_uuid(manager, uuid));
}

void PlasmaWindows::adopt(org_kde_plasma_window* proxy) {
  auto handle = std::make_unique<Handle>();
  handle->proxy = proxy;
  handle->destroyRequest = version_ >= ORG_KDE_PLASMA_WINDOW_DESTROY_SINCE_VERSION;
  org_kde_plasma_window_add_listener(proxy, &Handle::listener(), handle.get());
  handles_.push_back(std::move(handle));
}

std::optional<PlasmaWindow> PlasmaWindows::active() {
  if (!manager_) return std::nullopt;
  // The first round trip brings the windows announced since the last one;
  // a second one the state of those it asked for.
  std::size_t known = handles_.size();
  if (!display_.roundtrip()) return std::nullopt;
  if (handles_.size() != known && !display_.roundtrip()) return std::nullopt;
  std::erase_if(handles_, [](const std::unique_ptr<Handle>& handle) { return handle->gone; });
  for (const std::unique_ptr<Handle>& handle : handles_) {
    if (handle->active) return handle->window;
  }
  return std::nullopt;
}

}  // namespace ax::kde
