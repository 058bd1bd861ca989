// The focus watcher: holds on to the control that had the focus at start and,
// for every "read" of the host, reports its current value and whether the user
// is still in the same application and window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ax/desktop.h"
#include "emit.h"

namespace focuscope {

// Taken once at start and never changed: the held element is never replaced,
// whatever has the focus later.
struct WatchSnapshot {
  ax::Element heldElement;
  std::int32_t startupPid = 0;
  std::string startupBundleId;
  std::string startupApp;
  // Empty when there was no window or no title.
  std::string startupWindowTitle;
  std::string startupRole;
};

// The snapshot, or the text of the fatal line's "error" ("no frontmost app",
// "no focused element") when there is nothing to watch.
struct WatchStart {
  std::optional<WatchSnapshot> snapshot;
  std::string error;
};
WatchStart takeWatchSnapshot(ax::Desktop& desktop);

// One answer: the four snapshot keys, "initial" when asked, and either "value"
// (the held element's "AXValue" when it is text, else empty) with
// "stillFocused", or "invalid" when the held element is gone (-25202) or did
// not answer (-25204); after an invalid answer the watcher ends. The start
// and each answer may take kValueReadBudget (value_reader.h): no request
// starts or runs past it, the backend's own included.
struct WatchAnswer {
  JsonObject line;
  bool invalid = false;
};
WatchAnswer answerRead(ax::Desktop& desktop, const WatchSnapshot& snapshot, bool initial);

// Whether the front application is still the one of the snapshot and its front
// window's title equals the one at start (exactly); false when that cannot
// be told before `deadline`.
bool stillFocused(ax::Desktop& desktop, const WatchSnapshot& snapshot,
                  ax::Instant deadline = ax::Instant::max());

// Writes the object as one JSON line ("{}" when it cannot be serialised) with
// write(2), so the host has it at once. False when standard output is closed.
bool emitWatcherLine(const JsonObject& line);

// Writes one answer. False when the watcher is to end: after an invalid answer
// or when standard output is closed.
bool emitRead(ax::Desktop& desktop, const WatchSnapshot& snapshot, bool initial);

// The mode: the snapshot and its first line (with "initial"), then one line per
// "read" on `inputFd`, in order, until "quit", end of input, closed output or
// an invalid held element; then returns nothing more to write, status 0.
// Without a front application or focused element, one fatal line and the end.
// Main thread; blocks on read(2), or on poll(2) when `inputFd` is non-blocking
// and has nothing to read yet.
ModeEnd watchFocused(ax::Desktop& desktop, int inputFd);

}  // namespace focuscope
