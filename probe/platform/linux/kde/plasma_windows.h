// The windows of a KDE Plasma session through KWin's window-management
// protocol (org_kde_plasma_window_management), which KWin offers only to the
// executables its installed .desktop files permit (kde/fake_input_keyboard.h
// says how focuscope is). It gives each window's app id, title, process and
// whether it is the active one. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/wayland_display.h"

struct org_kde_plasma_window_management;
struct org_kde_plasma_window;

namespace ax::kde {

// What the compositor says of its active window.
struct PlasmaWindow {
  std::string appId;
  std::string title;
  std::int32_t pid = 0;
};

class PlasmaWindows {
 public:
  // Binds the protocol when `display` offers it; `display` outlives this.
  explicit PlasmaWindows(common::WaylandDisplay& display);
  PlasmaWindows(const PlasmaWindows&) = delete;
  PlasmaWindows& operator=(const PlasmaWindows&) = delete;
  ~PlasmaWindows();

  // Whether the compositor offers the protocol to this process.
  bool available() const { return manager_ != nullptr; }
  // The active window as the compositor reports it now (round trips until
  // every window announced has sent its state); absent without the protocol
  // or when no window is active.
  std::optional<PlasmaWindow> active();

 private:
  struct Handle;
  static void onShowDesktopChanged(void* data, org_kde_plasma_window_management* manager,
                                   std::uint32_t state);
  static void onWindow(void* data, org_kde_plasma_window_management* manager, std::uint32_t id);
  static void onStackingOrderChanged(void* data, org_kde_plasma_window_management* manager,
                                     wl_array* ids);
  static void onStackingOrderUuidChanged(void* data, org_kde_plasma_window_management* manager,
                                         const char* uuids);
  static void onWindowWithUuid(void* data, org_kde_plasma_window_management* manager,
                               std::uint32_t id, const char* uuid);
  void adopt(org_kde_plasma_window* proxy);

  common::WaylandDisplay& display_;
  org_kde_plasma_window_management* manager_ = nullptr;
  std::uint32_t version_ = 0;
  std::vector<std::unique_ptr<Handle>> handles_;
};

}  // namespace ax::kde
