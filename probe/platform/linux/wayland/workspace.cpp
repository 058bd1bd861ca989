#include "wayland/workspace.h"

#include "atspi/application.h"
#include "atspi/bus_call.h"
#include "atspi/element.h"
#include "atspi/errors.h"
#include "atspi/registry.h"
#include "atspi/requests.h"

namespace ax::wayland {
namespace {

std::optional<atspi::StateSet> statesOrNone(const atspi::ObjectReference* accessible) {
  atspi::StateSet set;
  if (states(accessible, set) != kSuccess) return std::nullopt;
  return set;
}

std::string nameOrNone(const atspi::ObjectReference* accessible) {
  std::string name;
  return atspi::nameOf(accessible, name) == kSuccess ? name : std::string();
}

// The root of every application on the AT-SPI desktop, in the desktop's
// order, from the registry alone (registry.h).
std::vector<atspi::Handle> desktopApplications() {
  atspi::Registry registry;
  if (atspi::registeredApplications(atspi::processTimeoutMs(), registry) != kSuccess) return {};
  std::vector<atspi::Handle> roots;
  for (const atspi::RegisteredApp& app : registry.apps)
    roots.push_back(atspi::applicationRoot(app.busName));
  return roots;
}

// An application's frame: its application's index, the frame itself, its
// name (when asked for) and its states (when they could be read).
struct Frame {
  std::size_t app = 0;
  atspi::Handle window;
  std::string name;
  std::optional<atspi::StateSet> states;

  bool active() const { return states && states->has(ATSPI_STATE_ACTIVE); }
};

// The frames of `apps` in the desktop's order, each application's and then
// each frame's requests all sent before the first answer is read, so that
// the search costs a few round trips however many applications run; the
// names only when `withNames`. An application that does not answer, or
// offers no list of its children in one request (then asked child by
// child), is passed over or read as before.
std::vector<Frame> framesOf(const std::vector<atspi::Handle>& apps, bool withNames) {
  const int timeoutMs = atspi::processTimeoutMs();
  std::vector<atspi::PendingCall> listings;
  for (const atspi::Handle& app : apps) {
    listings.push_back(atspi::PendingCall::send(
        atspi::busOf(app.get()),
        atspi::objectCall(app.get(), atspi::iface::kAccessible, "GetChildren"), timeoutMs));
  }
  // Each frame's bus name and path, and its application.
  struct Found {
    std::size_t app;
    std::string busName, path;
  };
  std::vector<Found> found;
  std::vector<std::vector<Frame>> slow(apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) {
    atspi::Message reply;
    Error listed = listings[i].take(reply);
    if (listed == kInvalidElement || listed == kCannotComplete) continue;
    if (listed != kSuccess) {
      // No list in one request: the application is read child by child.
      int windows = 0;
      if (atspi::childCount(apps[i].get(), windows) != kSuccess) continue;
      windows = std::min(windows, static_cast<int>(atspi::kMaxChildren));
      for (int j = 0; j < windows && common::requestTimeLeft(); ++j) {
        atspi::Handle window;
        if (atspi::childAt(apps[i].get(), j, window) != kSuccess || !window) continue;
        std::string name = withNames ? nameOrNone(window.get()) : std::string();
        std::optional<atspi::StateSet> set = statesOrNone(window.get());
        slow[i].push_back({i, std::move(window), std::move(name), set});
      }
      continue;
    }
    std::vector<atspi::ObjectReference> windows;
    if (!atspi::referencesOf(reply.get(), windows)) continue;
    for (atspi::ObjectReference& window : windows) {
      found.push_back({i, std::move(window.busName), std::move(window.path)});
    }
  }
  std::vector<atspi::PendingCall> names, states;
  for (const Found& frame : found) {
    const atspi::ObjectReference window{frame.busName, frame.path};
    DBusConnection* via = atspi::busOf(&window);
    states.push_back(atspi::PendingCall::send(
        via, atspi::objectCall(&window, atspi::iface::kAccessible, "GetState"), timeoutMs));
    if (!withNames) continue;
    names.push_back(atspi::PendingCall::send(
        via, atspi::propertyCall(&window, atspi::iface::kAccessible, "Name"), timeoutMs));
  }
  std::vector<Frame> frames;
  std::size_t next = 0;
  for (std::size_t i = 0; i < apps.size(); ++i) {
    frames.insert(frames.end(), slow[i].begin(), slow[i].end());
    for (; next < found.size() && found[next].app == i; ++next) {
      Frame frame{i, atspi::handleOn(found[next].busName, found[next].path), {}, std::nullopt};
      atspi::Message reply;
      atspi::StateSet set;
      if (states[next].take(reply) == kSuccess && atspi::statesFrom(reply, set) == kSuccess) {
        frame.states = set;
      }
      if (withNames && names[next].take(reply) == kSuccess) {
        frame.name = atspi::variantText(reply.get()).value_or("");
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
    if (frame.active()) return frame.app;
    if (title && !titled) titled = frame.app;
  }
  return titled;
}

// The windows of the application at `app` among `frames`, with the states
// read of them, for the capture to take instead of asking again; absent when
// a frame is no object of the application's own (then the capture asks as
// it would without them).
std::optional<atspi::ReadWindows> windowsOf(const std::vector<Frame>& frames, std::size_t app,
                                            const std::string& busName) {
  atspi::ReadWindows read;
  for (const Frame& frame : frames) {
    if (frame.app != app) continue;
    if (!frame.window || frame.window->busName != busName ||
        frame.window->path == atspi::kNullPath) {
      return std::nullopt;
    }
    read.windows.push_back(frame.window);
    read.states.push_back(frame.states);
  }
  return read;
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

std::optional<RunningApp> waylandFrontmostApplication(atspi::Session& session,
                                                      const std::optional<Toplevel>& front) {
  atspi::Handle app;
  std::uint32_t pid = 0;
  // Where the compositor tells the front window's process (KWin's window
  // list), its application is found as on X11, through the registry and the
  // bus daemon, without asking any other application. A process with no application on the desktop
  // (a window drawn by a helper of the accessible one) is looked for by its frame below, as where
  // no process is told.
  if (front && front->pid > 0 &&
      atspi::findFrontApplication(session, front->pid, app) == kSuccess) {
    pid = static_cast<std::uint32_t>(front->pid);
  } else {
    std::optional<std::string> title;
    if (front && !front->title.empty()) title = front->title;
    std::vector<atspi::Handle> apps = desktopApplications();
    std::vector<Frame> frames = framesOf(apps, title.has_value());
    std::optional<std::size_t> chosen = frontApplication(frames, title);
    // A frame that does not carry its toplevel's title: the active one.
    if (!chosen && title) chosen = frontApplication(frames, std::nullopt);
    if (chosen) app = apps[*chosen];
    if (app && atspi::processOf(app.get(), pid) != kSuccess) pid = 0;
    std::optional<atspi::ReadWindows> windows;
    if (chosen) windows = windowsOf(frames, *chosen, app->busName);
    atspi::handFrontApplication(session, static_cast<std::int32_t>(pid),
                                pid == 0 ? atspi::Handle() : app, std::move(windows));
  }
  if (pid == 0) return plainApplication(front);
  RunningApp result;
  result.pid = static_cast<std::int32_t>(pid);
  if (front && !front->appId.empty()) result.bundleId = front->appId;
  std::string name = atspi::applicationName(session, app.get());
  if (!name.empty()) result.localizedName = std::move(name);
  if (!result.localizedName) result.localizedName = result.bundleId;
  return result;
}

}  // namespace ax::wayland
