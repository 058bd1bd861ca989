#include "x11_window_property.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace linuxtest {
namespace {

std::optional<Window> activeWindow(Display* x) {
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<Window> window;
  if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_ACTIVE_WINDOW", False), 0, 1,
                         False, XA_WINDOW, &actualType, &format, &items, &after,
                         &data) == Success &&
      data && format == 32 && items == 1) {
    window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  if (window && *window == None) window.reset();
  return window;
}

}  // namespace

std::optional<std::string> activeWindowText(const std::string& display, const std::string& name) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return std::nullopt;
  std::optional<std::string> text;
  if (std::optional<Window> window = activeWindow(x)) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, *window, XInternAtom(x, name.c_str(), False), 0, 1 << 16, False,
                           AnyPropertyType, &actualType, &format, &items, &after,
                           &data) == Success &&
        data && format == 8) {
      text = std::string(reinterpret_cast<const char*>(data), items);
    }
    if (data) XFree(data);
  }
  XCloseDisplay(x);
  return text;
}

bool setActiveWindowText(const std::string& display, const std::string& name,
                         const std::string& type, const std::string& bytes) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  std::optional<Window> window = activeWindow(x);
  if (window) {
    XChangeProperty(x, *window, XInternAtom(x, name.c_str(), False),
                    XInternAtom(x, type.c_str(), False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    XSync(x, False);
  }
  XCloseDisplay(x);
  return window.has_value();
}

}  // namespace linuxtest
