#include "platform/linux/x11/workspace.h"

#include "platform/linux/atspi/application.h"
#include "platform/linux/atspi/errors.h"
#include "platform/linux/gnome/app_id.h"
#include "platform/linux/x11/windows.h"

namespace ax::atspi {

std::optional<RunningApp> frontmostApplication(XServer* server, Session& session) {
  if (!server) return std::nullopt;
  std::optional<xcb_window_t> window = activeWindow(server);
  if (!window) return std::nullopt;
  WindowApplication facts = windowApplication(server, *window);
  if (!facts.pid) return std::nullopt;
  std::optional<std::int32_t> pid = facts.pid;
  RunningApp app;
  app.pid = *pid;
  app.bundleId = facts.applicationId();
  Handle accessible;
  if (findFrontApplication(session, *pid, accessible) == kSuccess) {
    std::string name = applicationName(session, accessible.get());
    if (!name.empty()) app.localizedName = std::move(name);
  }
  // A window that names no application: its process's installed desktop
  // file does.
  if (!app.bundleId) {
    app.bundleId = desktopIdOfProcess(nullptr, app.pid, app.localizedName.value_or(""));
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

}  // namespace ax::atspi
