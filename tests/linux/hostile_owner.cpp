// A clipboard owner that misbehaves, for the clipboard stage's tests: it
// takes the clipboard with "hostile clip" (and HTML), writes "ready" on its
// standard output, and serves until it is killed, in one of these ways:
//
//   hostile-owner --x11 slow|hung|flood|mismatch|endless-incr
//   hostile-owner --wayland endless
//
// slow: answers every request after 400 ms. hung: never answers. flood: lists
// 20,000 types besides its two. mismatch: answers each request for data with
// the other type's data, named as that type. endless-incr: sends its data
// incrementally and never ends. Wayland endless: a data-control source whose
// text never ends.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/wayland_display.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace {

const std::string kText = "hostile clip";
const std::string kHtml = "<b>hostile clip</b>";

void ready() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
}

// A requestor window that went away mid-transfer is an ordinary event.
int ignoreError(Display*, XErrorEvent*) { return 0; }

int serveX11(std::string_view mode) {
  XSetErrorHandler(ignoreError);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  Atom targets = XInternAtom(d, "TARGETS", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom html = XInternAtom(d, "text/html", False);
  Atom incr = XInternAtom(d, "INCR", False);
  std::vector<Atom> offered = {targets, utf8, html};
  if (mode == "flood") {
    std::vector<std::string> names;
    for (int i = 0; i < 20000; ++i) names.push_back("x-flood-" + std::to_string(i));
    std::vector<char*> pointers;
    for (std::string& name : names) pointers.push_back(name.data());
    std::vector<Atom> atoms(names.size());
    XInternAtoms(d, pointers.data(), static_cast<int>(pointers.size()), False, atoms.data());
    offered.insert(offered.end(), atoms.begin(), atoms.end());
  }
  XSetSelectionOwner(d, clipboard, w, CurrentTime);
  if (XGetSelectionOwner(d, clipboard) != w) return 1;
  ready();
  struct Endless {
    Window requestor;
    Atom property;
  };
  std::vector<Endless> endless;
  const std::string chunk(64 * 1024, 'x');
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == SelectionClear) return 0;
    if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
      for (const Endless& t : endless) {
        if (t.requestor == e.xproperty.window && t.property == e.xproperty.atom) {
          XChangeProperty(d, t.requestor, t.property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(chunk.data()),
                          static_cast<int>(chunk.size()));
          XFlush(d);
        }
      }
      continue;
    }
    if (e.type != SelectionRequest) continue;
    const XSelectionRequestEvent& r = e.xselectionrequest;
    if (mode == "hung") continue;
    if (mode == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Atom property = r.property != None ? r.property : r.target;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = property;
    reply.xselection.time = r.time;
    if (r.target == targets) {
      XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered.data()),
                      static_cast<int>(offered.size()));
    } else if (r.target == utf8 || r.target == html) {
      Atom type = r.target;
      if (mode == "mismatch") {
        type = r.target == utf8 ? html : utf8;
        reply.xselection.target = type;
      }
      const std::string& data = type == utf8 ? kText : kHtml;
      if (mode == "endless-incr") {
        XSelectInput(d, r.requestor, PropertyChangeMask);
        long size = 1 << 20;
        XChangeProperty(d, r.requestor, property, incr, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        endless.push_back({r.requestor, property});
      } else {
        XChangeProperty(d, r.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
      }
    } else {
      reply.xselection.property = None;
    }
    XSendEvent(d, r.requestor, False, 0, &reply);
    XFlush(d);
  }
}

void onSend(void*, zwlr_data_control_source_v1*, const char*, int fd) {
  // Text without end, until the reader goes away.
  std::thread([fd] {
    const std::string chunk(64 * 1024, 'y');
    while (write(fd, chunk.data(), chunk.size()) > 0 || errno == EINTR) {
    }
    close(fd);
  }).detach();
}

void onCancelled(void*, zwlr_data_control_source_v1*) { _exit(0); }

int serveWayland() {
  signal(SIGPIPE, SIG_IGN);
  ax::common::WaylandDisplay display;
  if (!display.connect() || !display.seat()) return 1;
  auto* manager = static_cast<zwlr_data_control_manager_v1*>(
      display.bind(zwlr_data_control_manager_v1_interface, 1));
  if (!manager) return 1;
  zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager);
  static const zwlr_data_control_source_v1_listener events = {onSend, onCancelled};
  zwlr_data_control_source_v1_add_listener(source, &events, nullptr);
  zwlr_data_control_source_v1_offer(source, "text/plain;charset=utf-8");
  zwlr_data_control_source_v1_offer(source, "application/x-hostile");
  zwlr_data_control_device_v1* device =
      zwlr_data_control_manager_v1_get_data_device(manager, display.seat());
  zwlr_data_control_device_v1_set_selection(device, source);
  if (!display.roundtrip()) return 1;
  ready();
  while (wl_display_dispatch(display.display()) >= 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--x11") return serveX11(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "--wayland") return serveWayland();
  return 2;
}
