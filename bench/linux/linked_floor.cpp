// A program that does nothing, linked with the client libraries as focuscope
// links them (Wayland's shared; D-Bus, X11, XTest and XFixes statically where
// their archives are installed) and with the same static C++ runtime: what
// starting a process with them costs before any work of its own. A floor for
// a whole focuscope process beside /bin/true, which loads none of them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <dbus/dbus.h>
#include <wayland-client.h>

#include <cmath>

int main(int argc, char**) {
  // Never true: each call keeps its library among those the loader maps.
  if (argc > 1000) {
    dbus_error_init(nullptr);
    Display* display = XOpenDisplay(nullptr);
    XTestQueryExtension(display, nullptr, nullptr, nullptr, nullptr);
    XFixesQueryExtension(display, nullptr, nullptr);
    wl_display_disconnect(wl_display_connect(nullptr));
    return static_cast<int>(std::lround(std::sqrt(argc)));
  }
  return 0;
}
