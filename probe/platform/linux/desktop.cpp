// The Linux desktop: AT-SPI2 for the accessibility tree, the window manager's
// X properties for the workspace, XTest for keystrokes and the X CLIPBOARD for
// the pasteboard. Defines makeDesktop for builds with the atspi backend.
#include <X11/Xlib.h>
#include <atspi/atspi.h>
#include <unistd.h>

#include <thread>

#include "ax/desktop.h"
#include "platform/linux/application.h"
#include "platform/linux/clipboard.h"
#include "platform/linux/element.h"
#include "platform/linux/keyboard.h"
#include "platform/linux/workspace.h"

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

// Standard error carries the probe's own lines only.
void dropLibraryLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

class LinuxDesktop final : public Desktop {
 public:
  explicit LinuxDesktop(Display* display)
      : clipboard_(display ? DisplayString(display) : ""), keyboard_(display) {
    session_.display = display;
  }
  ~LinuxDesktop() override {
    if (session_.display) XCloseDisplay(session_.display);
  }

  Element systemWide() override { return Element(std::make_shared<SystemWideElement>()); }
  Element application(std::int32_t pid) override {
    return Element(std::make_shared<ApplicationElement>(session_, pid));
  }
  std::optional<RunningApp> frontmostApplication() override {
    return atspi::frontmostApplication(session_.display);
  }
  Pasteboard& pasteboard() override { return clipboard_; }
  Keyboard& keyboard() override { return keyboard_; }
  Instant now() override { return Clock::now(); }
  void sleepFor(Duration d) override { std::this_thread::sleep_for(d); }

 private:
  Session session_;
  X11Clipboard clipboard_;
  XTestKeyboard keyboard_;
};

}  // namespace
}  // namespace ax::atspi

namespace ax {

std::unique_ptr<Desktop> makeDesktop() {
  g_log_set_default_handler(atspi::dropLibraryLog, nullptr);
  XSetErrorHandler(atspi::ignoreXError);
  // Without an X server there is no front application to read: the desktop
  // then answers as an empty one.
  Display* display = XOpenDisplay(nullptr);
  if (display) atspi_init();
  return std::make_unique<atspi::LinuxDesktop>(display);
}

}  // namespace ax
