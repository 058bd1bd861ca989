#include "platform/linux/wayland/workspace.h"

#include "platform/linux/atspi/application.h"
#include "platform/linux/atspi/element.h"
#include "platform/linux/atspi/errors.h"
#include "platform/linux/atspi/first_contact.h"
#include "platform/linux/atspi/registry.h"

namespace ax::atspi {
namespace {

bool isActive(AtspiAccessible* accessible) {
  Ref<AtspiStateSet> set;
  return states(accessible, set) == kSuccess &&
         atspi_state_set_contains(set.get(), ATSPI_STATE_ACTIVE);
}

std::string nameOf(AtspiAccessible* accessible) {
  GError* error = nullptr;
  std::string name = takeString(atspi_accessible_get_name(accessible, &error));
  return finishRequest(error) == kSuccess ? name : std::string();
}

// The root of every application on the AT-SPI desktop, in the desktop's
// order, made without libatspi listing the desktop, and with libatspi's
// first contact with each declined (registry.h, first_contact.h): otherwise
// libatspi would open a connection to every application and ask each for
// its whole cache, at every capture.
std::vector<Ref<AtspiAccessible>> desktopApplications() {
  Registry registry;
  if (registeredApplications(processTimeoutMs(), registry) != kSuccess) return {};
  std::vector<Ref<AtspiAccessible>> roots;
  std::vector<std::string> contacted;
  for (const RegisteredApp& app : registry.apps) {
    Ref<AtspiAccessible> root = applicationRoot(app.busName, registry.busName);
    if (!root) continue;
    roots.push_back(std::move(root));
    contacted.push_back(app.busName);
  }
  if (!registry.busName.empty()) contacted.push_back(registry.busName);
  declineFirstContact(contacted, processTimeoutMs());
  return roots;
}

// The application of the front frame among `apps`: with a title, a frame of
// that title (an active one first, else the first); without one, an active
// frame. Applications that do not answer are passed over.
Ref<AtspiAccessible> frontApplication(const std::vector<Ref<AtspiAccessible>>& apps,
                                      const std::optional<std::string>& title) {
  GError* error = nullptr;
  Ref<AtspiAccessible> titled;
  for (const Ref<AtspiAccessible>& app : apps) {
    gint windows = atspi_accessible_get_child_count(app.get(), &error);
    if (finishRequest(error) != kSuccess) continue;
    for (gint j = 0; j < windows; ++j) {
      Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(app.get(), j, &error));
      if (finishRequest(error) != kSuccess || !window) continue;
      if (title && nameOf(window.get()) != *title) continue;
      if (isActive(window.get())) return app;
      if (title && !titled) titled = app;
    }
  }
  return titled;
}

// The front window's application as the compositor tells it, for a window
// of no application on the AT-SPI desktop (one without accessibility).
std::optional<RunningApp> plainApplication(const std::optional<Toplevel>& front) {
  if (!front || (front->title.empty() && front->appId.empty())) return std::nullopt;
  RunningApp result;
  result.pid = front->pid;
  if (!front->appId.empty()) result.bundleId = front->appId;
  result.localizedName = result.bundleId;
  return result;
}

}  // namespace

std::optional<RunningApp> waylandFrontmostApplication(Session& session,
                                                      const std::optional<Toplevel>& front) {
  Ref<AtspiAccessible> app;
  guint pid = 0;
  // Where the compositor tells the front window's process (KWin's window
  // list), its application is found as on X11, through the registry and the
  // bus daemon, without listing the desktop: libatspi then contacts no
  // other application. A process with no application on the desktop (a
  // window drawn by a helper of the accessible one) is looked for by its
  // frame below, as where no process is told.
  if (front && front->pid > 0 && findFrontApplication(session, front->pid, app) == kSuccess) {
    pid = static_cast<guint>(front->pid);
  } else {
    std::optional<std::string> title;
    if (front && !front->title.empty()) title = front->title;
    std::vector<Ref<AtspiAccessible>> apps = desktopApplications();
    app = frontApplication(apps, title);
    // A frame that does not carry its toplevel's title: the active one.
    if (!app && title) app = frontApplication(apps, std::nullopt);
    GError* error = nullptr;
    if (app) {
      pid = atspi_accessible_get_process_id(app.get(), &error);
      if (finishRequest(error) != kSuccess) pid = 0;
    }
    handFrontApplication(session, static_cast<std::int32_t>(pid),
                         pid == 0 ? Ref<AtspiAccessible>() : app);
  }
  if (pid == 0) return plainApplication(front);
  RunningApp result;
  result.pid = static_cast<std::int32_t>(pid);
  if (front && !front->appId.empty()) result.bundleId = front->appId;
  std::string name = nameOf(app.get());
  if (!name.empty()) result.localizedName = std::move(name);
  if (!result.localizedName) result.localizedName = result.bundleId;
  return result;
}

}  // namespace ax::atspi
