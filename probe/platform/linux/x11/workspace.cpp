#include "x11/workspace.h"

#include "atspi/application.h"
#include "atspi/errors.h"
#include "common/app_id.h"
#include "x11/windows.h"

namespace ax::x11 {

std::optional<RunningApp> frontmostApplication(XServer* server, atspi::Session& session) {
  if (!server) return std::nullopt;
  std::optional<xcb_window_t> window = activeWindow(server);
  if (!window) return std::nullopt;
  WindowApplication facts = windowApplication(server, *window);
  if (!facts.pid) return std::nullopt;
  std::optional<std::int32_t> pid = facts.pid;
  RunningApp app;
  app.pid = *pid;
  app.bundleId = facts.applicationId();
  atspi::Handle accessible;
  if (atspi::findFrontApplication(session, *pid, accessible) == kSuccess) {
    std::string name = atspi::applicationName(session, accessible.get());
    if (!name.empty()) app.localizedName = std::move(name);
  }
  // A window that names no application: its process's installed desktop
  // file does.
  if (!app.bundleId) {
    app.bundleId = common::desktopIdOfProcess(app.pid, {}, app.localizedName.value_or(""));
  }
  if (!app.localizedName) app.localizedName = app.bundleId;
  return app;
}

std::optional<std::string> frontWindowTitle(XServer* server, std::int32_t pid) {
  if (!server) return std::nullopt;
  std::optional<xcb_window_t> active = activeWindow(server);
  if (!active || windowPid(server, *active) != pid) return std::nullopt;
  return windowTitle(server, *active);
}

std::optional<std::string> processWindowTitle(XServer* server, std::int32_t pid) {
  if (!server) return std::nullopt;
  std::optional<xcb_window_t> active = activeWindow(server);
  std::vector<xcb_window_t> mine;
  for (xcb_window_t window : clientWindows(server)) {
    if (windowPid(server, window) == pid) mine.push_back(window);
  }
  std::optional<xcb_window_t> chosen;
  for (xcb_window_t window : mine) {
    if (active && window == *active) chosen = window;
  }
  if (!chosen && mine.size() == 1) chosen = mine.front();
  if (!chosen) return std::nullopt;
  return windowTitle(server, *chosen);
}

}  // namespace ax::x11
