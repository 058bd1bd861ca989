#include "platform/linux/x11/workspace.h"

#include "platform/linux/atspi/application.h"
#include "platform/linux/atspi/errors.h"
#include "platform/linux/x11/windows.h"

namespace ax::atspi {

std::optional<RunningApp> frontmostApplication(Display* display, Session& session) {
  if (!display) return std::nullopt;
  std::optional<Window> window = activeWindow(display);
  if (!window) return std::nullopt;
  std::optional<std::int32_t> pid = windowPid(display, *window);
  if (!pid) return std::nullopt;
  RunningApp app;
  app.pid = *pid;
  app.bundleId = applicationId(display, *window);
  Handle accessible;
  if (findFrontApplication(session, *pid, accessible) == kSuccess) {
    std::string name = applicationName(session, accessible.get());
    if (!name.empty()) app.localizedName = std::move(name);
  }
  if (!app.localizedName) app.localizedName = app.bundleId;
  return app;
}

std::optional<std::string> frontWindowTitle(Display* display, std::int32_t pid) {
  if (!display) return std::nullopt;
  std::optional<Window> active = activeWindow(display);
  if (!active || windowPid(display, *active) != pid) return std::nullopt;
  return windowTitle(display, *active);
}

}  // namespace ax::atspi
