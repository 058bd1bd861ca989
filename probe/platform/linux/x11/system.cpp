#include "x11/system.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "atspi/connection.h"
#include "atspi/element.h"
#include "x11/clipboard.h"
#include "x11/keyboard.h"
#include "x11/windows.h"
#include "x11/workspace.h"

namespace ax::x11 {
namespace {

// A window that vanishes between two requests is an ordinary event here, not
// a reason to end the process (Xlib's default).
int ignoreXError(Display*, XErrorEvent*) { return 0; }

class X11System final : public common::WindowSystem {
 public:
  // `server` may be null (no X server): an empty desktop. The keyboard asks
  // `session`, which outlives this, for the focus.
  X11System(std::shared_ptr<XServer> server, atspi::Session& session)
      : server_(std::move(server)),
        session_(session),
        clipboard_(server_ ? server_->displayName() : ""),
        keyboard_(server_.get(), session) {}
  std::optional<RunningApp> frontmostApplication() override {
    return x11::frontmostApplication(server_.get(), session_);
  }
  std::optional<std::string> frontWindowTitle(std::int32_t pid) override {
    return x11::frontWindowTitle(server_.get(), pid);
  }
  Pasteboard& pasteboard() override { return clipboard_; }
  Keyboard& keyboard() override { return keyboard_; }

 private:
  std::shared_ptr<XServer> server_;
  atspi::Session& session_;
  X11Clipboard clipboard_;
  XTestKeyboard keyboard_;
};

}  // namespace

std::unique_ptr<common::WindowSystem> makeX11System(atspi::Session& session,
                                                    std::chrono::steady_clock::time_point setUpBy) {
  // Xlib connects for keystrokes and the clipboard alone, when they are
  // made. Its default handler would end the process on an error.
  XSetErrorHandler(ignoreXError);
  // Xlib would otherwise set up the keyboard extension while connecting: two
  // round trips that no keystroke here needs. Keystrokes then find their key
  // codes in the core keyboard map, read once on the first of them.
  XkbIgnoreExtension(True);
  // The window lookups go over xcb (windows.h). Without an X server there is
  // no front application to read: the desktop then answers as an empty one.
  std::shared_ptr<XServer> server = XServer::connect();
  if (server) {
    atspi::connectAccessibility(accessibilityBusAddress(server.get()), setUpBy);
    session.processWindowTitle = [raw = server.get()](std::int32_t pid) {
      return processWindowTitle(raw, pid);
    };
  }
  return std::make_unique<X11System>(std::move(server), session);
}

}  // namespace ax::x11
