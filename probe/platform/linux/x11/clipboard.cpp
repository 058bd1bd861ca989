#include "x11/clipboard.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "clipboard_owner/flatten_items.h"
#include "clipboard_owner/launcher.h"
#include "common/selection_targets.h"

namespace ax::x11 {
namespace {

// How long an owner may take to answer one conversion, or to send the next
// chunk of an incremental one.
constexpr std::chrono::milliseconds kConversionBound{300};

// The most bytes one conversion takes in. An owner sending incrementally may
// send without end; what is taken is held several times over (the snapshot,
// the copy handed to the clipboard owner, the owner's own), so the cap bounds
// focuscope's memory as the capture's budget bounds its time. 64 MiB is four
// times the largest item one X request carries (16 MiB with BIG-REQUESTS),
// and holds what users copy: a 4K screenshot even uncompressed (33 MB), a
// long document as HTML.
// A type past the cap is left out like any type whose data cannot be read.
constexpr std::size_t kConversionCap = std::size_t{64} << 20;

// Waits for an event of `window` matching `predicate` until `limit`.
template <typename Predicate>
bool waitFor(Display* display, XEvent& event, std::chrono::steady_clock::time_point limit,
             Predicate predicate) {
  for (;;) {
    while (XPending(display) > 0) {
      XNextEvent(display, &event);
      if (predicate(event)) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

std::string typeForTarget(const std::string& target) {
  return target == "UTF8_STRING" ? kPlainTextType : target;
}

std::string targetForType(const std::string& type) {
  return type == kPlainTextType ? "UTF8_STRING" : type;
}

X11Clipboard::~X11Clipboard() {
  if (display_) XCloseDisplay(display_);
}

bool X11Clipboard::connect() {
  if (display_) return true;
  if (failed_) return false;
  display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
  int errorBase = 0;
  if (!display_ || !XFixesQueryExtension(display_, &fixesEventBase_, &errorBase)) {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    failed_ = true;
    return false;
  }
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
  property_ = XInternAtom(display_, "FOCUSCOPE_SELECTION", False);
  XFixesSelectSelectionInput(display_, window_, clipboard_,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XSync(display_, False);
  return true;
}

void X11Clipboard::drainEvents() {
  // The round trip makes the server send every event up to now.
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == fixesEventBase_ + XFixesSelectionNotify) ++changes_;
  }
}

std::int64_t X11Clipboard::changeCount() {
  if (!connect()) return 0;
  drainEvents();
  return changes_;
}

std::optional<std::string> X11Clipboard::convert(Atom target, const PasteboardReadBound& bound,
                                                 Atom* typeOut) {
  // Every wait ends by the bound's deadline, whatever the owner does.
  auto stepLimit = [&] {
    return std::min(std::chrono::steady_clock::now() + kConversionBound, bound.deadline);
  };
  const std::size_t cap = std::min(kConversionCap, bound.maxBytes);
  const Atom property = property_;
  const Time requested = CurrentTime;
  XDeleteProperty(display_, window_, property);
  XConvertSelection(display_, clipboard_, target, property, window_, requested);
  XFlush(display_);
  XEvent event;
  bool answered = waitFor(display_, event, stepLimit(), [&](const XEvent& e) {
    if (e.type == fixesEventBase_ + XFixesSelectionNotify) ++changes_;
    if (e.type != SelectionNotify) return false;
    const XSelectionEvent& answer = e.xselection;
    return answer.requestor == window_ && answer.selection == clipboard_ &&
           answer.target == target && (answer.property == property || answer.property == None) &&
           answer.time == requested;
  });
  // An owner that answers later would write the property we watch.
  if (!answered) return abandonTransfer();
  if (event.xselection.property == None) return std::nullopt;

  Atom incr = XInternAtom(display_, "INCR", False);
  std::string data;
  bool incremental = false;
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(display_, window_, property, 0, LONG_MAX / 4, True, AnyPropertyType,
                           &type, &format, &items, &after, &bytes) != Success) {
      return abandonTransfer();
    }
    std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    std::size_t size = items * unit;
    if (type == incr && !incremental) {
      // The owner sends the data in chunks, each announced by a new value of
      // the property, the end by an empty one. Its first value is a lower
      // bound of the size.
      incremental = true;
      bool tooLarge = format == 32 && items == 1 &&
                      static_cast<unsigned long>(*reinterpret_cast<long*>(bytes)) > cap;
      if (bytes) XFree(bytes);
      if (tooLarge) return abandonTransfer();
    } else {
      if (typeOut) *typeOut = type;
      if (size > cap - std::min(cap, data.size())) {
        if (bytes) XFree(bytes);
        return abandonTransfer();
      }
      if (bytes) {
        data.append(reinterpret_cast<const char*>(bytes), size);
        XFree(bytes);
      }
      if (!incremental || size == 0) return data;
    }
    // An owner that sends chunks without end, faster than they are taken,
    // keeps the wait below answered at once: the deadline is tested here.
    if (!(std::chrono::steady_clock::now() < bound.deadline)) return abandonTransfer();
    XFlush(display_);
    bool more = waitFor(display_, event, stepLimit(), [&](const XEvent& e) {
      if (e.type == fixesEventBase_ + XFixesSelectionNotify) ++changes_;
      return e.type == PropertyNotify && e.xproperty.window == window_ &&
             e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
    });
    if (!more) return abandonTransfer();
  }
}

unsigned long X11Clipboard::serverTime() {
  Atom atom = XInternAtom(display_, "FOCUSCOPE_TIME", False);
  XChangeProperty(display_, window_, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(display_);
  XEvent event;
  bool reported = waitFor(display_, event, std::chrono::steady_clock::now() + kConversionBound,
                          [&](const XEvent& e) {
                            if (e.type == fixesEventBase_ + XFixesSelectionNotify) ++changes_;
                            return e.type == PropertyNotify && e.xproperty.window == window_ &&
                                   e.xproperty.atom == atom;
                          });
  return reported ? event.xproperty.time : 0;
}

std::nullopt_t X11Clipboard::abandonTransfer() {
  // The owner of an abandoned incremental transfer sends its next chunk when
  // the property is deleted: later conversions use a property of their own,
  // so that chunk can never be taken for their data.
  property_ =
      XInternAtom(display_, ("FOCUSCOPE_SELECTION_" + std::to_string(++abandoned_)).c_str(), False);
  return std::nullopt;
}

std::size_t X11Clipboard::itemCount() {
  if (!connect()) return 0;
  return XGetSelectionOwner(display_, clipboard_) != None ? 1 : 0;
}

std::optional<std::vector<std::string>> X11Clipboard::itemTypes(std::size_t item,
                                                                const PasteboardReadBound& bound) {
  if (item != 0 || !connect()) return std::vector<std::string>{};
  Atom type = None;
  std::optional<std::string> list = convert(XInternAtom(display_, "TARGETS", False), bound, &type);
  if (!list || type != XA_ATOM) return std::nullopt;
  // Xlib hands 32-bit items as longs.
  std::vector<Atom> atoms(list->size() / sizeof(Atom));
  std::memcpy(atoms.data(), list->data(), atoms.size() * sizeof(Atom));
  // More than the bound even without the targets that describe the
  // selection: not worth naming one by one.
  if (bound.maxTypes < atoms.size() &&
      atoms.size() - bound.maxTypes > common::kSelectionMetaTargets.size()) {
    return std::nullopt;
  }
  // Every name in one round of requests, not one round trip per atom.
  std::vector<char*> names(atoms.size(), nullptr);
  if (!atoms.empty() &&
      !XGetAtomNames(display_, atoms.data(), static_cast<int>(atoms.size()), names.data())) {
    for (char* name : names) {
      if (name) XFree(name);
    }
    return std::nullopt;
  }
  std::vector<std::string> types;
  for (char* name : names) {
    if (!name) continue;
    std::string target = name;
    XFree(name);
    std::string typeName = typeForTarget(target);
    bool seen = false;
    for (const std::string& known : types) seen = seen || known == typeName;
    if (!common::isSelectionMetaTarget(target) && !seen) types.push_back(std::move(typeName));
  }
  if (types.size() > bound.maxTypes) return std::nullopt;
  return types;
}

std::optional<std::string> X11Clipboard::dataForType(std::size_t item, const std::string& type,
                                                     const PasteboardReadBound& bound) {
  if (item != 0 || !connect()) return std::nullopt;
  return convert(XInternAtom(display_, targetForType(type).c_str(), False), bound);
}

std::optional<std::string> X11Clipboard::stringForType(const std::string& type,
                                                       const PasteboardReadBound& bound) {
  if (!connect() || XGetSelectionOwner(display_, clipboard_) == None) return std::nullopt;
  return dataForType(0, type, bound);
}

bool X11Clipboard::canRestore() { return clipboard_owner::clipboardOwnerAvailable(); }

void X11Clipboard::clearContents() {
  if (!connect()) return;
  XSetSelectionOwner(display_, clipboard_, None, CurrentTime);
  XSync(display_, False);
}

bool X11Clipboard::writeItems(const std::vector<PasteboardItem>& items) {
  if (!connect()) return false;
  clipboard_owner::OwnerItems targets = clipboard_owner::flattenItems(items, targetForType);
  if (targets.empty()) return false;
  return clipboard_owner::startClipboardOwner(
      {clipboard_owner::OwnerTransport::x11, DisplayString(display_), serverTime()}, targets);
}

}  // namespace ax::x11
