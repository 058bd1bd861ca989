#include "keys/insert.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "keys/clipboard.h"
#include "keys/paste.h"
#include "text/unicode.h"

namespace focuscope {
namespace {

constexpr std::string_view kPaste = "paste";
constexpr std::string_view kAccessibility = "accessibility";
// How often the wait for the read looks whether the process is to end.
constexpr std::chrono::milliseconds kInsertEndingCheck{20};

InsertOutcome refused(std::string_view reason) { return {false, "none", reason}; }

InsertOutcome insertThroughAccessibility(ax::Desktop& desktop, const std::string& text) {
  ax::RequestDeadline bound(desktop, desktop.now() + kPasteBudget);
  switch (desktop.keyboard().insertText(text)) {
    case ax::ShortcutResult::kSent: return {true, kAccessibility, "ok"};
    case ax::ShortcutResult::kRefused: return refused("not_editable");
    case ax::ShortcutResult::kLate: return refused("late");
  }
  return refused("not_editable");
}

// Whether the text was read after `readsBefore` reads, within
// kInsertTakeBound; given up at once when the process is asked to end, so
// that the restore comes within the ending's grace.
bool awaitRead(ax::Desktop& desktop, std::uint64_t readsBefore) {
  ax::Pasteboard& pasteboard = desktop.pasteboard();
  const ax::Instant until = desktop.now() + kInsertTakeBound;
  for (;;) {
    const ax::Instant now = desktop.now();
    if (pasteboard.textReads(readsBefore, std::min(until, now + kInsertEndingCheck)) >
        readsBefore) {
      return true;
    }
    if (endingBegun() || !(desktop.now() < until)) return false;
  }
}

// From the write of the text to the restore; the user's clipboard is put
// back whatever happens between.
InsertOutcome pasteAndRestore(ax::Desktop& desktop, const std::string& text,
                              const std::vector<ax::PasteboardItem>& snapshot) {
  ax::Pasteboard& pasteboard = desktop.pasteboard();
  PendingRestore pending;
  InsertOutcome outcome = refused("clipboard_write_failed");
  try {
    // An ending asked for while the text was being offered sends no
    // keystroke.
    if (pasteboard.offerText(text) && !endingBegun()) {
      const std::uint64_t readsBefore = pasteboard.textReads(0, desktop.now());
      ax::ShortcutResult sent;
      {
        ax::RequestDeadline bound(desktop, desktop.now() + kPasteBudget);
        sent = desktop.keyboard().send(ax::Shortcut::kPaste, kPasteEventPause);
      }
      if (sent == ax::ShortcutResult::kSent) {
        const bool taken = awaitRead(desktop, readsBefore);
        outcome = {taken, kPaste, taken ? "ok" : "not_taken"};
      } else {
        outcome = refused(sent == ax::ShortcutResult::kLate ? "late" : "paste_refused");
      }
    }
  } catch (...) {
    // A peer's failure ends the mode, never before the user's clipboard is back.
    restorePasteboard(pasteboard, snapshot);
    throw;
  }
  restorePasteboard(pasteboard, snapshot);
  return outcome;
}

InsertOutcome insertThroughPaste(ax::Desktop& desktop, const std::string& text) {
  ax::Pasteboard& pasteboard = desktop.pasteboard();
  if (!pasteboard.canOfferText()) return refused("clipboard_unwatchable");
  const std::int64_t before = pasteboard.changeCount();
  std::optional<std::vector<ax::PasteboardItem>> snapshot =
      snapshotPasteboard(desktop, desktop.now() + kInsertSnapshotBound);
  if (!snapshot) return refused("clipboard_unreadable");
  // Another client wrote while we read: the snapshot may mix two clipboards.
  if (pasteboard.changeCount() != before) return refused("clipboard_changed");
  if (!snapshot->empty() && !pasteboard.canRestore()) return refused("clipboard_not_restorable");
  return pasteAndRestore(desktop, text, *snapshot);
}

// What standard error says of each outcome that is no success.
std::string_view explanation(std::string_view reason) {
  struct Line {
    std::string_view reason, text;
  };
  static constexpr Line kLines[] = {
      {"input_too_large", "the input is longer than 1 MiB"},
      {"input_unreadable", "the input could not be read"},
      {"invalid_utf8", "the input is not valid UTF-8"},
      {"not_editable", "no keyboard, and the focused control is not editable text"},
      {"late", "the focused control could not be reached in time"},
      {"clipboard_unreadable", "the clipboard could not be read whole"},
      {"clipboard_changed", "the clipboard changed while it was read"},
      {"clipboard_not_restorable", "the clipboard could not be given back whole"},
      {"clipboard_unwatchable", "this session cannot tell when the clipboard is read"},
      {"clipboard_write_failed", "the text could not be put on the clipboard"},
      {"paste_refused", "the paste shortcut could not be made"},
      {"not_taken", "the focused application did not read the text in time"},
  };
  for (const Line& line : kLines) {
    if (line.reason == reason) return line.text;
  }
  return reason;
}

}  // namespace

InsertInput readInsertInput(int fd) {
  InsertInput input;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      input.status = InsertInput::Status::kUnreadable;
      input.text.clear();
      return input;
    }
    if (n == 0) return input;
    if (static_cast<std::size_t>(n) > kMaxInsertBytes - input.text.size()) {
      input.status = InsertInput::Status::kTooLarge;
      input.text.clear();
      return input;
    }
    input.text.append(buffer, static_cast<std::size_t>(n));
  }
}

InsertOutcome insertText(ax::Desktop& desktop, const InsertInput& input) {
  if (input.status == InsertInput::Status::kTooLarge) return refused("input_too_large");
  if (input.status == InsertInput::Status::kUnreadable) return refused("input_unreadable");
  if (input.text.empty()) return refused("empty_input");
  if (!text::isValidUtf8(input.text)) return refused("invalid_utf8");
  if (!desktop.keyboard().typesKeys()) return insertThroughAccessibility(desktop, input.text);
  return insertThroughPaste(desktop, input.text);
}

ModeEnd runInsert(ax::Desktop& desktop, const InsertInput& input) {
  InsertOutcome outcome = insertText(desktop, input);
  ModeEnd end;
  end.stdoutText = jsonLine({{"inserted", outcome.inserted},
                             {"method", std::string(outcome.method)},
                             {"reason", std::string(outcome.reason)}});
  if (!outcome.inserted && outcome.reason != "empty_input") {
    end.stderrText = "[focuscope] insert: " + std::string(explanation(outcome.reason)) + "\n";
  }
  return end;
}

}  // namespace focuscope
