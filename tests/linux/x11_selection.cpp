#include "x11_selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace linuxtest {

unsigned long clipboardOwnerWindow(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return 0;
  Window owner = XGetSelectionOwner(x, XInternAtom(x, "CLIPBOARD", False));
  XCloseDisplay(x);
  return owner;
}

unsigned long serverTimeNow(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return 0;
  Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(x, window, PropertyChangeMask);
  Atom atom = XInternAtom(x, "TEST_TIME", False);
  XChangeProperty(x, window, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  XWindowEvent(x, window, PropertyChangeMask, &event);
  Time now = event.xproperty.time;
  XCloseDisplay(x);
  return now;
}

bool takeClipboard(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
  Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(x, clipboard, window, CurrentTime);
  bool owns = XGetSelectionOwner(x, clipboard) == window;
  XCloseDisplay(x);
  return owns;
}

std::vector<std::optional<std::string>> convertMultiple(const std::string& display,
                                                        const std::vector<std::string>& targets) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return {};
  Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  Atom request = XInternAtom(x, "TEST_MULTIPLE", False);
  std::vector<long> pairs;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    pairs.push_back(static_cast<long>(XInternAtom(x, targets[i].c_str(), False)));
    pairs.push_back(
        static_cast<long>(XInternAtom(x, ("TEST_PART_" + std::to_string(i)).c_str(), False)));
  }
  XChangeProperty(x, window, request, XInternAtom(x, "ATOM_PAIR", False), 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
  XConvertSelection(x, XInternAtom(x, "CLIPBOARD", False), XInternAtom(x, "MULTIPLE", False),
                    request, window, CurrentTime);
  XFlush(x);
  std::vector<std::optional<std::string>> results;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  XEvent event;
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < end) {
    if (XPending(x) == 0) {
      pollfd p{ConnectionNumber(x), POLLIN, 0};
      poll(&p, 1, 50);
      continue;
    }
    XNextEvent(x, &event);
    answered = event.type == SelectionNotify && event.xselection.property == request;
  }
  auto read = [&](Atom property) -> std::optional<std::string> {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(x, window, property, 0, 1 << 20, False, AnyPropertyType, &type, &format,
                           &count, &after, &bytes) != Success ||
        type == None) {
      return std::nullopt;
    }
    std::size_t unit = format == 32 ? sizeof(long) : format / 8;
    std::string data(reinterpret_cast<const char*>(bytes), count * unit);
    XFree(bytes);
    return data;
  };
  if (answered) {
    std::optional<std::string> list = read(request);
    const long* served = list && list->size() >= targets.size() * 2 * sizeof(long)
                             ? reinterpret_cast<const long*>(list->data())
                             : nullptr;
    for (std::size_t i = 0; served && i < targets.size(); ++i) {
      results.push_back(served[2 * i + 1] == None ? std::nullopt
                                                  : read(static_cast<Atom>(served[2 * i + 1])));
    }
  }
  XCloseDisplay(x);
  return results;
}

}  // namespace linuxtest
