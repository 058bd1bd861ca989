// Everything focuscope asks of the desktop besides element attributes: the
// element factories, the workspace, the general pasteboard, keyboard events
// and the clock. One backend implements the whole of it; the build picks the
// backend, whose file defines makeDesktop().
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ax/element.h"

namespace ax {

// Time on the backend's clock. Deadlines are instants on it: the simulated
// desktop runs it in virtual time under unit tests and in real time in the
// binaries.
using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = std::chrono::nanoseconds;

// The workspace's front application. Bundle id and name are absent when the
// application has none.
struct RunningApp {
  std::int32_t pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> localizedName;
};

// One pasteboard item: its types in the order the item lists them, each with
// its data (raw bytes).
struct PasteboardItem {
  std::vector<std::pair<std::string, std::string>> types;
};

// The plain-text type of the general pasteboard.
inline constexpr const char* kPlainTextType = "public.utf8-plain-text";

// How far one read of the pasteboard may go. A read that cannot end by
// `deadline`, would take in more than `maxBytes` of one type, or would list
// more than `maxTypes` types of an item fails (absent): the read is then cut
// where it stands, never finished later.
struct PasteboardReadBound {
  Instant deadline = Instant::max();
  std::size_t maxBytes = std::numeric_limits<std::size_t>::max();
  std::size_t maxTypes = std::numeric_limits<std::size_t>::max();
};

// The general pasteboard. Other processes may write it at any time; the change
// count grows with every write.
class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual std::int64_t changeCount() = 0;
  virtual std::size_t itemCount() = 0;
  // Absent when the owner cannot list the item's types within `bound` (it
  // refuses, does not answer, or lists more than the bound's types).
  virtual std::optional<std::vector<std::string>> itemTypes(std::size_t item,
                                                            const PasteboardReadBound& bound) = 0;
  // Absent when the type's data cannot be read within `bound`.
  virtual std::optional<std::string> dataForType(std::size_t item, const std::string& type,
                                                 const PasteboardReadBound& bound) = 0;
  // The plain text of the first item that has one, read within `bound`.
  virtual std::optional<std::string> stringForType(const std::string& type,
                                                   const PasteboardReadBound& bound) = 0;
  virtual void clearContents() = 0;
  virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
  // Whether writeItems can put items back for good: the platform keeps what
  // is written, or the helper that serves it after this process has ended is
  // present and can be started. Asks nothing of the pasteboard's owner.
  virtual bool canRestore() = 0;

  // Whether offerText can tell of the applications' reads (textReads):
  // the platform reports each request for the data to whoever serves it,
  // and the server can be started. Asks nothing of the pasteboard's owner.
  virtual bool canOfferText() { return false; }
  // Makes the pasteboard hold `text` alone, as plain text in every type
  // this platform's applications ask plain text for, served by this
  // process or a helper that reports to it; from then on textReads counts
  // the requests for that text. False when the text could not be put
  // there (the pasteboard may then have changed all the same).
  virtual bool offerText(const std::string& text) {
    (void)text;
    return false;
  }
  // How many requests for the data of the last offerText's text have been
  // answered so far, waiting until the count passes `above` or `until`
  // comes, whichever is first (past `until`: no wait). Requests for the
  // list of types count for nothing.
  virtual std::uint64_t textReads(std::uint64_t above, Instant until) {
    (void)above;
    (void)until;
    return 0;
  }
};

// The shortcuts the core has the focused control act on, by what they do.
// Each keyboard makes them with its platform's own keys.
enum class Shortcut {
  // Copy the selection to the pasteboard.
  kCopy,
  // Paste the pasteboard.
  kPaste,
};

// What became of a shortcut.
enum class ShortcutResult {
  // Its key events were handed over (the last ones may have failed on the
  // way: a keystroke begun is never reported as unsent). Whether the
  // application acted on it is not known.
  kSent,
  // Nothing was sent: the keyboard cannot make the shortcut, or the focused
  // control would take its keys for something else (a terminal's copy).
  kRefused,
  // Nothing was sent: the keyboard's look at the focus, which tells it the
  // keys, ended at or after the request deadline, when the focus may be
  // elsewhere.
  kLate,
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Sends `shortcut` to the focused control: its key events in order, with
  // `pause` between successive events (0: back to back).
  virtual ShortcutResult send(Shortcut shortcut, Duration pause) = 0;

  // Whether the paste types keys that the focused application acts on. A
  // keyboard of a session that offers no keys makes its paste an edit of
  // the focused control through the accessibility interface instead.
  virtual bool typesKeys() { return true; }
  // For a keyboard that types no keys: puts `text` (valid UTF-8) into the
  // focused control in place of its selection, caret after it, without the
  // pasteboard, as its paste would. Refused where it types keys, or when
  // the focused control is not editable text; late as for send.
  virtual ShortcutResult insertText(const std::string& text) {
    (void)text;
    return ShortcutResult::kRefused;
  }
  // Whether sending a shortcut shows the user something (a session of the
  // platform's that puts up an indicator while it is open), so that a copy
  // with nothing to find is not free. Asks nothing of the platform.
  virtual bool shortcutIsVisible() const { return false; }
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual Element systemWide() = 0;
  // The application's element; requests on it fail when no such process runs.
  virtual Element application(std::int32_t pid) = 0;
  // Asks the workspace afresh on every call.
  virtual std::optional<RunningApp> frontmostApplication() = 0;

  virtual Pasteboard& pasteboard() = 0;
  virtual Keyboard& keyboard() = 0;

  virtual Instant now() = 0;
  virtual void sleepFor(Duration d) = 0;

  // Blocks until `fd` is readable, has hung up or failed; the next read(2)
  // then tells which. A backend that others may send messages to meanwhile
  // reads and drops them as it waits, so that none pile up for the next
  // request.
  virtual void waitForInput(int fd) {
    pollfd entry{fd, POLLIN, 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
  }

  // From now on no request to another application starts at or after
  // `deadline`, and none runs past it: the backend's own requests too,
  // those one request of the caller's runs many of (a search of the focus,
  // a list of children read one by one) and those a keyboard makes to look
  // at the focus before a keystroke, which it then leaves out whole when the
  // look ends at or after `deadline`. Instant::max() lifts the bound. A
  // backend whose requests are each one request of its platform needs
  // nothing more than the messaging timeout, and ignores it.
  virtual void setRequestDeadline(Instant deadline) { (void)deadline; }
};

// Sets the desktop's request deadline for its life and lifts it at its end.
class RequestDeadline {
 public:
  RequestDeadline(Desktop& desktop, Instant deadline) : desktop_(desktop) {
    desktop_.setRequestDeadline(deadline);
  }
  ~RequestDeadline() { desktop_.setRequestDeadline(Instant::max()); }
  RequestDeadline(const RequestDeadline&) = delete;
  RequestDeadline& operator=(const RequestDeadline&) = delete;

 private:
  Desktop& desktop_;
};

// Defined by the backend the build links in. Never returns null; a backend
// whose setup fails reports it on standard error and ends the process. A
// setup that waits for other processes (a bus to connect to) gives up on
// them at `setUpBy`, leaving a desktop without what they would have
// offered; by default the setup's own bound from now.
inline constexpr std::chrono::seconds kSetUpBound{2};
std::unique_ptr<Desktop> makeDesktop(Instant setUpBy = Clock::now() + kSetUpBound);

}  // namespace ax
