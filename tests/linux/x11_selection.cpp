#include "x11_selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

}  // namespace linuxtest
