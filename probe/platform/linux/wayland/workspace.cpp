#include "platform/linux/wayland/workspace.h"

#include "platform/linux/atspi/application.h"
#include "platform/linux/atspi/bus_call.h"
#include "platform/linux/atspi/element.h"
#include "platform/linux/atspi/errors.h"
#include "platform/linux/atspi/first_contact.h"
#include "platform/linux/atspi/registry.h"

namespace ax::atspi {
namespace {

bool isActive(AtspiAccessible* accessible) {
  StateSet set;
  return states(accessible, set) == kSuccess && set.has(ATSPI_STATE_ACTIVE);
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

// An application's frame: its application's index, its name (when asked
// for) and whether it is active.
struct Frame {
  std::size_t app = 0;
  std::string name;
  bool active = false;
};

// The frames of `apps` in the desktop's order, each application's and then
// each frame's requests all sent before the first answer is read, so that
// the search costs a few round trips however many applications run; the
// names only when `withNames`. An application that does not answer, or
// offers no list of its children in one request (then asked child by
// child), is passed over or read as before.
std::vector<Frame> framesOf(const std::vector<Ref<AtspiAccessible>>& apps, bool withNames) {
  static constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
  const int timeoutMs = processTimeoutMs();
  std::vector<PendingCall> listings;
  for (const Ref<AtspiAccessible>& app : apps) {
    listings.push_back(PendingCall::send(
        busOf(app.get()), objectCall(app.get(), kAccessible, "GetChildren"), timeoutMs));
  }
  // Each frame's bus name and path, and its application.
  struct Found {
    std::size_t app;
    std::string busName, path;
  };
  std::vector<Found> found;
  std::vector<std::vector<Frame>> slow(apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) {
    Message reply;
    Error listed = listings[i].take(reply);
    if (listed == kInvalidElement || listed == kCannotComplete) continue;
    if (listed != kSuccess) {
      // No list in one request: the application is read as libatspi does.
      GError* error = nullptr;
      gint windows = atspi_accessible_get_child_count(apps[i].get(), &error);
      if (finishRequest(error) != kSuccess) continue;
      for (gint j = 0; j < windows; ++j) {
        Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(apps[i].get(), j, &error));
        if (finishRequest(error) != kSuccess || !window) continue;
        slow[i].push_back(
            {i, withNames ? nameOf(window.get()) : std::string(), isActive(window.get())});
      }
      continue;
    }
    std::vector<ObjectReference> windows;
    if (!referencesOf(reply.get(), windows)) continue;
    for (ObjectReference& window : windows) {
      found.push_back({i, std::move(window.busName), std::move(window.path)});
    }
  }
  DBusConnection* bus = atspi_get_a11y_bus();
  std::vector<PendingCall> names, states;
  for (const Found& frame : found) {
    DBusConnection* own = busOf(apps[frame.app].get());
    DBusConnection* via = own ? own : bus;
    Message state(dbus_message_new_method_call(frame.busName.c_str(), frame.path.c_str(),
                                               kAccessible, "GetState"));
    states.push_back(PendingCall::send(via, state, timeoutMs));
    if (!withNames) continue;
    names.push_back(PendingCall::send(
        via, propertyCall(frame.busName.c_str(), frame.path.c_str(), kAccessible, "Name"),
        timeoutMs));
  }
  std::vector<Frame> frames;
  std::size_t next = 0;
  for (std::size_t i = 0; i < apps.size(); ++i) {
    frames.insert(frames.end(), slow[i].begin(), slow[i].end());
    for (; next < found.size() && found[next].app == i; ++next) {
      Frame frame{i, {}, false};
      Message reply;
      if (states[next].take(reply) == kSuccess &&
          std::string_view(dbus_message_get_signature(reply.get())) == "au") {
        DBusMessageIter top, words;
        dbus_message_iter_init(reply.get(), &top);
        dbus_message_iter_recurse(&top, &words);
        if (dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32) {
          dbus_uint32_t low = 0;
          dbus_message_iter_get_basic(&words, &low);
          frame.active = (low >> ATSPI_STATE_ACTIVE) & 1u;
        }
      }
      if (withNames && names[next].take(reply) == kSuccess) {
        frame.name = variantText(reply.get()).value_or("");
      }
      frames.push_back(std::move(frame));
    }
  }
  return frames;
}

// The application of the front frame among `frames`: with a title, a frame
// of that title (an active one first, else the first); without one, an
// active frame.
std::optional<std::size_t> frontApplication(const std::vector<Frame>& frames,
                                            const std::optional<std::string>& title) {
  std::optional<std::size_t> titled;
  for (const Frame& frame : frames) {
    if (title && frame.name != *title) continue;
    if (frame.active) return frame.app;
    if (title && !titled) titled = frame.app;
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
    std::vector<Frame> frames = framesOf(apps, title.has_value());
    std::optional<std::size_t> chosen = frontApplication(frames, title);
    // A frame that does not carry its toplevel's title: the active one.
    if (!chosen && title) chosen = frontApplication(frames, std::nullopt);
    if (chosen) app = apps[*chosen];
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
  std::string name = applicationName(session, app.get());
  if (!name.empty()) result.localizedName = std::move(name);
  if (!result.localizedName) result.localizedName = result.bundleId;
  return result;
}

}  // namespace ax::atspi
