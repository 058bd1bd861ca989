// The owner's X11 server: owns CLIPBOARD and answers conversion requests as
// the ICCCM describes them, whole when an item fits in one request and
// incrementally (INCR) when it does not.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

#include "clipboard_owner/servers.h"

namespace ax::clipboard_owner {
namespace {

using Clock = std::chrono::steady_clock;

// A requestor that takes no chunk for this long has gone away or hung; its
// transfer is dropped so that a lost selection still ends the owner.
constexpr std::chrono::seconds kStalledTransfer{30};
// The largest chunk of an incremental transfer.
constexpr std::size_t kIncrementChunk = std::size_t{1} << 20;

// The display is gone: nothing is left to serve.
int exitOnIOError(Display*) { _exit(0); }
// A requestor window that vanished mid-transfer is an ordinary event.
int ignoreError(Display*, XErrorEvent*) { return 0; }

// One incremental transfer: the next chunk goes out when the requestor has
// deleted the property holding the previous one.
struct Transfer {
  Window requestor = None;
  Atom property = None;
  Atom type = None;
  const std::string* data = nullptr;
  std::size_t offset = 0;
  Clock::time_point lastStep;
};

class X11Owner {
 public:
  X11Owner(Display* display, const OwnerItems& items) : display_(display), items_(items) {
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display, "CLIPBOARD", False);
    targets_ = XInternAtom(display, "TARGETS", False);
    timestamp_ = XInternAtom(display, "TIMESTAMP", False);
    multiple_ = XInternAtom(display, "MULTIPLE", False);
    incr_ = XInternAtom(display, "INCR", False);
    // Every name in one round of requests: one round trip each would delay
    // owning the selection by a second for a few thousand names.
    std::vector<char*> names;
    for (const auto& item : items) names.push_back(const_cast<char*>(item.first.c_str()));
    itemAtoms_.assign(items.size(), None);
    if (!names.empty()) {
      XInternAtoms(display, names.data(), static_cast<int>(names.size()), False, itemAtoms_.data());
    }
    long maxRequest = XExtendedMaxRequestSize(display);
    if (maxRequest <= 0) maxRequest = XMaxRequestSize(display);
    // Room for the request's own header.
    maxWhole_ = static_cast<std::size_t>(maxRequest) * 4 - 64;
    chunk_ = std::min(kIncrementChunk, maxWhole_);
  }

  // Takes the selection as of `since` (0: now); true when this window owns
  // it. The server ignores the request when the selection changed after
  // `since`.
  bool take(Time since) {
    owned_ = since != 0 ? since : serverTime();
    XSetSelectionOwner(display_, clipboard_, window_, owned_);
    return XGetSelectionOwner(display_, clipboard_) == window_;
  }

  // Serves until the selection is lost and every transfer has ended.
  void run() {
    for (;;) {
      if (lost_ && transfers_.empty()) return;
      XFlush(display_);
      if (XPending(display_) == 0) {
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        poll(&connection, 1, pollTimeout());
      }
      // Reads what arrived; a closed connection ends the process here.
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        dispatch(event);
      }
      dropStalled();
    }
  }

 private:
  // A server timestamp, from the property change it reports.
  Time serverTime() {
    Atom atom = XInternAtom(display_, "FOCUSCOPE_TIME", False);
    XChangeProperty(display_, window_, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display_, window_, PropertyChangeMask, &event);
    return event.xproperty.time;
  }

  void dispatch(const XEvent& event) {
    switch (event.type) {
      case SelectionClear:
        if (event.xselectionclear.selection == clipboard_) lost_ = true;
        break;
      case SelectionRequest: answer(event.xselectionrequest); break;
      case PropertyNotify:
        if (event.xproperty.state == PropertyDelete) sendNextChunk(event.xproperty);
        break;
      case DestroyNotify: dropRequestor(event.xdestroywindow.window); break;
      default: break;
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    // Clients older than the ICCCM name no property: the target serves.
    Atom property = request.property != None ? request.property : request.target;
    bool served = false;
    if (!lost_ && request.selection == clipboard_) {
      served = request.target == multiple_
                   ? request.property != None && serveMultiple(request.requestor, request.property)
                   : serveTarget(request.requestor, request.target, property);
    }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = request.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = served ? property : None;
    reply.xselection.time = request.time;
    XSendEvent(display_, request.requestor, False, 0, &reply);
  }

  // Puts `target` on the requestor's property; false when it is not offered.
  bool serveTarget(Window requestor, Atom target, Atom property) {
    if (target == targets_) {
      std::vector<Atom> offered = itemAtoms_;
      offered.insert(offered.end(), {targets_, timestamp_, multiple_});
      XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered.data()),
                      static_cast<int>(offered.size()));
      return true;
    }
    if (target == timestamp_) {
      long stamp = static_cast<long>(owned_);
      XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&stamp), 1);
      return true;
    }
    auto found = std::find(itemAtoms_.begin(), itemAtoms_.end(), target);
    if (found == itemAtoms_.end()) return false;
    const std::string& data = items_[static_cast<std::size_t>(found - itemAtoms_.begin())].second;
    if (data.size() <= maxWhole_) {
      XChangeProperty(display_, requestor, property, target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size()));
      return true;
    }
    // Too large for one request: announce the size (a lower bound) with the
    // type INCR; the chunks follow each deletion of the property. Events of
    // the requestor's window are selected first, so no deletion is missed.
    XSelectInput(display_, requestor, PropertyChangeMask | StructureNotifyMask);
    std::erase_if(transfers_, [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    long size = static_cast<long>(std::min<std::size_t>(data.size(), LONG_MAX));
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    transfers_.push_back({requestor, property, target, &data, 0, Clock::now()});
    return true;
  }

  // MULTIPLE: the property lists (target, property) pairs; each is served in
  // turn and a refused one's property replaced by None in the list.
  bool serveMultiple(Window requestor, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(display_, requestor, property, 0, 1 << 16, False, AnyPropertyType, &type,
                           &format, &count, &after, &bytes) != Success) {
      return false;
    }
    if (!bytes || format != 32) {
      if (bytes) XFree(bytes);
      return false;
    }
    // Xlib hands 32-bit items as longs.
    long* pairs = reinterpret_cast<long*>(bytes);
    for (unsigned long i = 0; i + 1 < count; i += 2) {
      Atom target = static_cast<Atom>(pairs[i]);
      Atom into = static_cast<Atom>(pairs[i + 1]);
      if (target == multiple_ || into == None || !serveTarget(requestor, target, into)) {
        pairs[i + 1] = None;
      }
    }
    XChangeProperty(display_, requestor, property, type, 32, PropModeReplace, bytes,
                    static_cast<int>(count));
    XFree(bytes);
    return true;
  }

  void sendNextChunk(const XPropertyEvent& deleted) {
    auto transfer = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.requestor == deleted.window && t.property == deleted.atom;
    });
    if (transfer == transfers_.end()) return;
    std::size_t size = std::min(chunk_, transfer->data->size() - transfer->offset);
    // The last chunk is followed by an empty one, which ends the transfer.
    XChangeProperty(
        display_, transfer->requestor, transfer->property, transfer->type, 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(transfer->data->data() + transfer->offset),
        static_cast<int>(size));
    transfer->offset += size;
    transfer->lastStep = Clock::now();
    if (size == 0) {
      Window requestor = transfer->requestor;
      transfers_.erase(transfer);
      stopWatchingIfDone(requestor);
    }
  }

  void dropRequestor(Window requestor) {
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor; });
  }

  void stopWatchingIfDone(Window requestor) {
    bool busy = std::any_of(transfers_.begin(), transfers_.end(),
                            [&](const Transfer& t) { return t.requestor == requestor; });
    if (!busy) XSelectInput(display_, requestor, NoEventMask);
  }

  void dropStalled() {
    Clock::time_point now = Clock::now();
    std::vector<Window> stalled;
    std::erase_if(transfers_, [&](const Transfer& t) {
      if (now - t.lastStep < kStalledTransfer) return false;
      stalled.push_back(t.requestor);
      return true;
    });
    for (Window requestor : stalled) stopWatchingIfDone(requestor);
  }

  // Until the next transfer would stall; without transfers, until an event.
  int pollTimeout() const {
    if (transfers_.empty()) return -1;
    Clock::time_point first = transfers_.front().lastStep;
    for (const Transfer& t : transfers_) first = std::min(first, t.lastStep);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first + kStalledTransfer -
                                                                      Clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count() + 1, 0));
  }

  Display* display_;
  const OwnerItems& items_;
  Window window_ = None;
  Atom clipboard_ = None, targets_ = None, timestamp_ = None, multiple_ = None, incr_ = None;
  std::vector<Atom> itemAtoms_;
  std::size_t maxWhole_ = 0;
  std::size_t chunk_ = 0;
  Time owned_ = CurrentTime;
  bool lost_ = false;
  std::vector<Transfer> transfers_;
};

}  // namespace

int serveX11Clipboard(const OwnerItems& items, const OwnerSetup& setup) {
  XSetIOErrorHandler(exitOnIOError);
  XSetErrorHandler(ignoreError);
  Display* display = XOpenDisplay(setup.display.empty() ? nullptr : setup.display.c_str());
  if (!display) return 1;
  X11Owner owner(display, items);
  bool owns = owner.take(static_cast<Time>(setup.since));
  if (owns) {
    char byte = '1';
    (void)!write(setup.readyFd, &byte, 1);
  }
  close(setup.readyFd);
  if (!owns) return 1;
  owner.run();
  XCloseDisplay(display);
  return 0;
}

}  // namespace ax::clipboard_owner
