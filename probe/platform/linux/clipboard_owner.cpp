#include "platform/linux/clipboard_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

namespace ax::atspi {
namespace {

int exitOnIOError(Display*) { _exit(0); }
int ignoreError(Display*, XErrorEvent*) { return 0; }

// A server timestamp, from the property change it reports.
Time serverTime(Display* display, Window window) {
  Atom atom = XInternAtom(display, "FOCUSCOPE_TIME", False);
  XChangeProperty(display, window, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  XWindowEvent(display, window, PropertyChangeMask, &event);
  return event.xproperty.time;
}

void answer(Display* display, const XSelectionRequestEvent& request, Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = request.display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, 0, &reply);
}

// Serves the selection until it is taken away; never returns.
[[noreturn]] void serve(const std::string& displayName, const Targets& targets, int ready) {
  XSetIOErrorHandler(exitOnIOError);
  XSetErrorHandler(ignoreError);
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) _exit(0);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom targetsAtom = XInternAtom(display, "TARGETS", False);
  Atom timestampAtom = XInternAtom(display, "TIMESTAMP", False);
  Time owned = serverTime(display, window);
  XSetSelectionOwner(display, clipboard, window, owned);
  bool ok = XGetSelectionOwner(display, clipboard) == window;
  char byte = ok ? '1' : '0';
  (void)!write(ready, &byte, 1);
  close(ready);
  if (!ok) _exit(0);

  std::vector<Atom> atoms;
  for (const auto& target : targets) atoms.push_back(XInternAtom(display, target.first.c_str(), False));
  const std::size_t maxBytes = XExtendedMaxRequestSize(display) > 0
                                   ? static_cast<std::size_t>(XExtendedMaxRequestSize(display)) * 4 - 64
                                   : static_cast<std::size_t>(XMaxRequestSize(display)) * 4 - 64;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) _exit(0);
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    Atom property = request.property != None ? request.property : request.target;
    if (request.target == targetsAtom) {
      std::vector<Atom> offered = atoms;
      offered.push_back(targetsAtom);
      offered.push_back(timestampAtom);
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered.data()),
                      static_cast<int>(offered.size()));
      answer(display, request, property);
      continue;
    }
    if (request.target == timestampAtom) {
      long stamp = static_cast<long>(owned);
      XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&stamp), 1);
      answer(display, request, property);
      continue;
    }
    Atom served = None;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      // Data too large for one request is refused rather than cut.
      if (atoms[i] == request.target && targets[i].second.size() <= maxBytes &&
          targets[i].second.size() <= static_cast<std::size_t>(INT_MAX)) {
        XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets[i].second.data()),
                        static_cast<int>(targets[i].second.size()));
        served = property;
        break;
      }
    }
    answer(display, request, served);
  }
}

}  // namespace

bool serveClipboard(const std::string& displayName, const Targets& targets) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return false;
  }
  if (child == 0) {
    // Detached from the probe: its own session, no inherited descriptors (the
    // probe's parent reads the probe's output to its end), reparented to init
    // by a second fork so that no zombie is left behind.
    setsid();
    if (fork() != 0) _exit(0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    int ready = dup(pipeEnds[1]);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != ready) close(fd);
    }
    serve(displayName, targets, ready);
  }
  close(pipeEnds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  pollfd fd{pipeEnds[0], POLLIN, 0};
  char byte = '0';
  bool ok = poll(&fd, 1, 1000) == 1 && read(pipeEnds[0], &byte, 1) == 1 && byte == '1';
  close(pipeEnds[0]);
  return ok;
}

}  // namespace ax::atspi
