// The Linux desktop: AT-SPI2 for the accessibility tree, and the window
// system of the session for the workspace, keystrokes and the pasteboard:
// on X11 the window manager's X properties, XTest and the X CLIPBOARD; on
// Wayland the compositor's protocols (window_system.h). Defines makeDesktop
// for builds with the atspi backend.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "ax/desktop.h"
#include "platform/linux/atspi/application.h"
#include "platform/linux/atspi/connection.h"
#include "platform/linux/x11/clipboard.h"
#include "platform/linux/atspi/element.h"
#include "platform/linux/x11/keyboard.h"
#include "platform/linux/common/window_system.h"
#include "platform/linux/x11/windows.h"
#include "platform/linux/x11/workspace.h"

namespace ax::atspi {
namespace {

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
  Error setMessagingTimeout(float seconds) override { return setProcessTimeout(seconds); }
};

// A window that vanishes between two requests is an ordinary event here, not
// a reason to end the process (Xlib's default).
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Connects to the accessibility bus, where `x11Address` is the one the X
// root window tells (absent on Wayland). Without a bus every request fails
// as for a gone application: the desktop then answers as an empty one.
// Every step is done by `by`, however the peers behave.
void connectBus(const std::optional<std::string>& x11Address, Instant by) {
  std::vector<LocalSocket> sockets = locateAccessibilityBus(x11Address, by);
  if (!sockets.empty()) connectAccessibilityBus(sockets, by);
}

// The X11 window system of the display DISPLAY names.
class X11System final : public WindowSystem {
 public:
  // `server` may be null (no X server): an empty desktop. The keyboard asks
  // `session`, which outlives this, for the focus.
  X11System(std::shared_ptr<XServer> server, Session& session)
      : server_(std::move(server)),
        session_(session),
        clipboard_(server_ ? server_->displayName() : ""),
        keyboard_(server_.get(), session) {}
  std::optional<RunningApp> frontmostApplication() override {
    return atspi::frontmostApplication(server_.get(), session_);
  }
  std::optional<std::string> frontWindowTitle(std::int32_t pid) override {
    return atspi::frontWindowTitle(server_.get(), pid);
  }
  Pasteboard& pasteboard() override { return clipboard_; }
  Keyboard& keyboard() override { return keyboard_; }

 private:
  std::shared_ptr<XServer> server_;
  Session& session_;
  X11Clipboard clipboard_;
  XTestKeyboard keyboard_;
};

class LinuxDesktop final : public Desktop {
 public:
  // `server` is the X server's connection elements use for window titles
  // (null on Wayland); `makeSystem` makes the window system on the desktop's
  // session.
  LinuxDesktop(XServer* server,
               const std::function<std::unique_ptr<WindowSystem>(Session&)>& makeSystem)
      : system_(makeSystem(session_)) {
    session_.x11 = server;
    session_.frontWindowTitle = [this](std::int32_t pid) { return system_->frontWindowTitle(pid); };
  }

  Element systemWide() override { return Element(std::make_shared<SystemWideElement>()); }
  Element application(std::int32_t pid) override {
    return Element(std::make_shared<ApplicationElement>(session_, pid));
  }
  std::optional<RunningApp> frontmostApplication() override {
    return system_->frontmostApplication();
  }
  Pasteboard& pasteboard() override { return system_->pasteboard(); }
  Keyboard& keyboard() override { return system_->keyboard(); }
  Instant now() override { return Clock::now(); }
  void sleepFor(Duration d) override { std::this_thread::sleep_for(d); }
  void waitForInput(int fd) override { waitForInputDraining(fd); }
  void setRequestDeadline(Instant deadline) override { atspi::setRequestDeadline(deadline); }

 private:
  // Made first: the window system's keyboards hold it.
  Session session_;
  std::unique_ptr<WindowSystem> system_;
};

}  // namespace
}  // namespace ax::atspi

namespace ax {

std::unique_ptr<Desktop> makeDesktop(Instant setUpBy) {
  // A Wayland session is one with a Wayland display, even where an X server
  // (Xwayland) runs beside it: its native windows are invisible to X.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    // The window system first: on KWin it starts a helper of its own, which
    // then works while AT-SPI connects.
    auto desktop = std::make_unique<atspi::LinuxDesktop>(nullptr, atspi::makeWaylandSystem);
    atspi::connectBus(std::nullopt, setUpBy);
    return desktop;
  }
  // Xlib connects for keystrokes and the clipboard alone, when they are
  // made. Its default handler would end the process on an error.
  XSetErrorHandler(atspi::ignoreXError);
  // Xlib would otherwise set up the keyboard extension while connecting: two
  // round trips that no keystroke here needs. Keystrokes then find their key
  // codes in the core keyboard map, read once on the first of them.
  XkbIgnoreExtension(True);
  // The window lookups go over xcb (x11/windows.h). Without an X server
  // there is no front application to read: the desktop then answers as an
  // empty one.
  std::shared_ptr<atspi::XServer> server = atspi::XServer::connect();
  if (server) atspi::connectBus(atspi::accessibilityBusAddress(server.get()), setUpBy);
  return std::make_unique<atspi::LinuxDesktop>(server.get(), [server](atspi::Session& session) {
    return std::make_unique<atspi::X11System>(server, session);
  });
}

}  // namespace ax
