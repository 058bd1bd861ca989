// The Linux desktop: AT-SPI2 for the accessibility tree, and the window
// system of the session for the workspace, keystrokes and the pasteboard:
// on X11 the window manager's X properties, XTest and the X CLIPBOARD (x11/);
// on Wayland the compositor's protocols (wayland/), with the providers of
// the desktops that withhold some of them (kde/, gnome/). Both come from one
// table below. Defines makeDesktop for builds with the atspi backend.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "atspi/application.h"
#include "atspi/connection.h"
#include "atspi/element.h"
#include "ax/desktop.h"
#include "common/wayland_provider.h"
#include "common/window_system.h"
#include "gnome/providers.h"
#include "kde/provider.h"
#include "wayland/system.h"
#include "x11/system.h"

namespace ax {
namespace {

using common::ProviderMaker;
using common::WindowSystem;

// The system-wide element: only the process-wide timeout is set through it.
class SystemWideElement final : public ElementImpl {
 public:
  Reply copyAttribute(std::string_view) override { return {kAttributeUnsupported, std::nullopt}; }
  Error copyMultipleAttributes(std::span<const std::string_view>, std::vector<Value>&) override {
    return kAttributeUnsupported;
  }
  Reply copyParameterizedAttribute(std::string_view, const Value&) override {
    return {kParameterizedAttributeUnsupported, std::nullopt};
  }
  SettableReply isAttributeSettable(std::string_view) override { return {kSuccess, false}; }
  Error setMessagingTimeout(float seconds) override { return atspi::setProcessTimeout(seconds); }
};

// A Wayland session is one with a Wayland display, even where an X server
// (Xwayland) runs beside it: its native windows are invisible to X.
bool waylandSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland && *wayland;
}
bool anySession() { return true; }

// The window system first: on KWin it starts a helper of its own, which then
// works while AT-SPI connects.
std::unique_ptr<WindowSystem> makeWayland(atspi::Session& session,
                                          std::span<const ProviderMaker> providers,
                                          Instant setUpBy) {
  std::unique_ptr<WindowSystem> system = wayland::makeWaylandSystem(session, providers);
  atspi::connectAccessibility(std::nullopt, setUpBy);
  return system;
}
std::unique_ptr<WindowSystem> makeX11(atspi::Session& session, std::span<const ProviderMaker>,
                                      Instant setUpBy) {
  return x11::makeX11System(session, setUpBy);
}

// The providers of a Wayland session, in the order they are asked: KWin's
// fake input comes before GNOME's remote desktop keys.
constexpr ProviderMaker kWaylandProviders[] = {kde::makeKdeProvider, gnome::makeGnomeProvider};

// The window systems, in the order they are tried: the first whose session
// this is serves the desktop, with the providers of its row. A new window
// system, or a desktop's provider, is added here.
struct WindowSystemRow {
  const char* name;
  bool (*inSession)();
  std::unique_ptr<WindowSystem> (*make)(atspi::Session&, std::span<const ProviderMaker>, Instant);
  std::span<const ProviderMaker> providers;
};
const WindowSystemRow kWindowSystems[] = {
    {"wayland", waylandSession, makeWayland, kWaylandProviders},
    {"x11", anySession, makeX11, {}},
};

class LinuxDesktop final : public Desktop {
 public:
  // The window system of `row` on the desktop's session, set up by `setUpBy`.
  LinuxDesktop(const WindowSystemRow& row, Instant setUpBy)
      : system_(row.make(session_, row.providers, setUpBy)) {
    session_.frontWindowTitle = [this](std::int32_t pid) { return system_->frontWindowTitle(pid); };
  }

  Element systemWide() override { return Element(std::make_shared<SystemWideElement>()); }
  Element application(std::int32_t pid) override {
    return Element(std::make_shared<atspi::ApplicationElement>(session_, pid));
  }
  std::optional<RunningApp> frontmostApplication() override {
    return system_->frontmostApplication();
  }
  Pasteboard& pasteboard() override { return system_->pasteboard(); }
  Keyboard& keyboard() override { return system_->keyboard(); }
  Instant now() override { return Clock::now(); }
  void sleepFor(Duration d) override { std::this_thread::sleep_for(d); }
  void waitForInput(int fd) override { atspi::waitForInputDraining(fd); }
  void setRequestDeadline(Instant deadline) override { common::setRequestDeadline(deadline); }

 private:
  // Made first: the window system's keyboards hold it.
  atspi::Session session_;
  std::unique_ptr<WindowSystem> system_;
};

}  // namespace

std::unique_ptr<Desktop> makeDesktop(Instant setUpBy) {
  for (const WindowSystemRow& row : kWindowSystems) {
    if (row.inSession()) return std::make_unique<LinuxDesktop>(row, setUpBy);
  }
  return nullptr;
}

}  // namespace ax
