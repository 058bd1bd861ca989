#include "platform/linux/x11/windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <iterator>

#include "text/unicode.h"

namespace ax::atspi {
namespace {

// The raw items of a window property of the given type (any type when
// AnyPropertyType); absent when the window or the property is missing.
std::optional<std::vector<unsigned char>> property(Display* display, Window window,
                                                   const char* name, Atom type, int& format,
                                                   unsigned long& items) {
  Atom atom = XInternAtom(display, name, False);
  Atom actualType = None;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, 1 << 16, False, type, &actualType, &format,
                         &items, &after, &data) != Success ||
      actualType == None || data == nullptr) {
    if (data) XFree(data);
    return std::nullopt;
  }
  std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  std::vector<unsigned char> bytes(data, data + items * unit);
  XFree(data);
  return bytes;
}

std::optional<unsigned long> cardinal(Display* display, Window window, const char* name,
                                      Atom type) {
  int format = 0;
  unsigned long items = 0;
  auto bytes = property(display, window, name, type, format, items);
  if (!bytes || format != 32 || items < 1) return std::nullopt;
  return *reinterpret_cast<const unsigned long*>(bytes->data());
}

// A text property as UTF-8. The X server keeps whatever bytes a client set
// (a Latin-1 WM_NAME, a broken _NET_WM_NAME), so each ill-formed sequence
// becomes U+FFFD here, where the text enters the program.
std::optional<std::string> text(Display* display, Window window, const char* name, Atom type) {
  int format = 0;
  unsigned long items = 0;
  auto bytes = property(display, window, name, type, format, items);
  if (!bytes || format != 8) return std::nullopt;
  return focuscope::text::validUtf8(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

struct WindowClass {
  std::string instance;
  std::string cls;
};

// WM_CLASS, each part made valid UTF-8 as text() does; absent when the window
// has none.
std::optional<WindowClass> windowClass(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return std::nullopt;
  WindowClass out;
  if (hint.res_name) out.instance = focuscope::text::validUtf8(hint.res_name);
  if (hint.res_class) out.cls = focuscope::text::validUtf8(hint.res_class);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

}  // namespace

void internWindowAtoms(Display* display) {
  // WM_NAME and WM_CLASS are predefined.
  static const char* const kNames[] = {
      "AT_SPI_BUS",   "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST",   "_NET_WM_PID",
      "_NET_WM_NAME", "UTF8_STRING",        "_GTK_APPLICATION_ID"};
  constexpr int kCount = static_cast<int>(std::size(kNames));
  Atom atoms[kCount];
  XInternAtoms(display, const_cast<char**>(kNames), kCount, False, atoms);
}

std::optional<Window> activeWindow(Display* display) {
  auto window = cardinal(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!window || *window == None) return std::nullopt;
  return static_cast<Window>(*window);
}

std::vector<Window> clientWindows(Display* display) {
  int format = 0;
  unsigned long items = 0;
  auto bytes =
      property(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW, format, items);
  std::vector<Window> windows;
  if (!bytes || format != 32) return windows;
  const unsigned long* ids = reinterpret_cast<const unsigned long*>(bytes->data());
  windows.assign(ids, ids + items);
  return windows;
}

std::optional<std::int32_t> windowPid(Display* display, Window window) {
  auto pid = cardinal(display, window, "_NET_WM_PID", XA_CARDINAL);
  if (!pid || *pid == 0) return std::nullopt;
  return static_cast<std::int32_t>(*pid);
}

std::optional<std::string> windowTitle(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (auto title = text(display, window, "_NET_WM_NAME", utf8)) return title;
  return text(display, window, "WM_NAME", AnyPropertyType);
}

std::optional<std::string> applicationId(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (auto id = text(display, window, "_GTK_APPLICATION_ID", utf8); id && !id->empty()) return id;
  std::optional<std::string> cls;
  if (std::optional<WindowClass> hint = windowClass(display, window); hint && !hint->cls.empty()) {
    cls = std::move(hint->cls);
  }
  return cls;
}

std::vector<std::string> windowNames(Display* display, Window window) {
  std::vector<std::string> names;
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (auto id = text(display, window, "_GTK_APPLICATION_ID", utf8); id && !id->empty()) {
    names.push_back(std::move(*id));
  }
  if (std::optional<WindowClass> hint = windowClass(display, window)) {
    if (!hint->instance.empty()) names.push_back(std::move(hint->instance));
    if (!hint->cls.empty()) names.push_back(std::move(hint->cls));
  }
  return names;
}

std::optional<std::string> accessibilityBusAddress(Display* display) {
  std::optional<std::string> address =
      text(display, DefaultRootWindow(display), "AT_SPI_BUS", AnyPropertyType);
  if (!address || address->empty()) return std::nullopt;
  return address;
}

}  // namespace ax::atspi
