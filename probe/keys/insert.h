// The host's text put where the user's caret is, as the user would paste it:
// the user's clipboard is taken whole, the text put on it, the paste
// shortcut sent, and once the focused application has read the text the
// user's clipboard is put back. Where the session offers no keys, the text
// goes into the focused control through the accessibility interface and the
// clipboard is never touched.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "ax/desktop.h"
#include "emit.h"

namespace focuscope {

// The most text one insertion takes: a dictated passage is a few kilobytes.
inline constexpr std::size_t kMaxInsertBytes = std::size_t{1} << 20;
// How long the snapshot of the user's clipboard may take.
inline constexpr std::chrono::milliseconds kInsertSnapshotBound{1000};
// How long the focused application has to read the text after the paste
// shortcut; the clipboard is put back then, read or not.
inline constexpr std::chrono::milliseconds kInsertTakeBound{1000};

// The host's text, read to the end of its input.
struct InsertInput {
  enum class Status { kText, kTooLarge, kUnreadable };
  Status status = Status::kText;
  std::string text;
};

// Reads `fd` to its end, at most kMaxInsertBytes: one byte more stops the
// read at once (kTooLarge) without waiting for the end. A read error other
// than EINTR is kUnreadable.
InsertInput readInsertInput(int fd);

// How an insertion ended, as the host reads it.
struct InsertOutcome {
  bool inserted = false;
  // "paste", "accessibility" or "none": the way the text was sent, or none
  // when nothing was sent.
  std::string_view method = "none";
  // A stable word for the outcome ("ok" when the text arrived); the manual
  // page lists them.
  std::string_view reason;
};

// Inserts the input's text into the focused control:
// - empty input does nothing ("empty_input"); input past the limit
//   ("input_too_large"), unreadable ("input_unreadable") or not valid
//   UTF-8 ("invalid_utf8") does nothing either;
// - a keyboard that types no keys has the focused control take the text
//   through accessibility (Keyboard::insertText; "not_editable" when it
//   refuses, "late" when it could not start in time), the clipboard left
//   alone;
// - otherwise the clipboard is read whole first (snapshotPasteboard within
//   kInsertSnapshotBound): nothing is done when the snapshot is incomplete
//   ("clipboard_unreadable"), another client wrote meanwhile
//   ("clipboard_changed"), it cannot be put back ("clipboard_not_restorable")
//   or the pasteboard cannot tell when its text is read
//   ("clipboard_unwatchable"). Then the text is offered (offerText), the
//   paste shortcut sent as --paste sends it (request deadline kPasteBudget),
//   and the application's read awaited at most kInsertTakeBound; the
//   snapshot is put back in every case once the clipboard was written
//   ("clipboard_write_failed", "paste_refused", "late", "not_taken" when no
//   read came, "ok" when one did), under a PendingRestore from the write on.
// Main thread.
InsertOutcome insertText(ax::Desktop& desktop, const InsertInput& input);

// The mode: the outcome as one JSON line on standard output
// ({"inserted":…,"method":…,"reason":…}), and for an insertion that was
// refused or failed, except on empty input, one line on standard error.
ModeEnd runInsert(ax::Desktop& desktop, const InsertInput& input);

}  // namespace focuscope
