// focuscope's JSON output: one-line objects, and the two endings of a capture
// (the normal one and the hard timeout), of which exactly one writes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace focuscope {

// Text keys to text values, in the order keys were first set. Setting a key
// again replaces its value.
class ResultMap {
 public:
  void set(std::string_view key, std::string value);
  const std::string* get(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

using JsonValue = std::variant<std::string, bool>;
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

// The object as compact JSON followed by one line feed. Strings escape the
// quotation mark, the reverse solidus, control characters and the solidus;
// everything else is written as itself. A key or text that is not valid UTF-8
// is written repaired (text::validUtf8: U+FFFD for each ill-formed sequence),
// so that one bad byte costs that one character, never the other members.
std::string jsonLine(const JsonObject& object);
inline constexpr std::string_view kEmptyObjectLine = "{}\n";

// The map without its empty values as one JSON line; "{}" when nothing is
// left.
std::string resultLine(const ResultMap& result);

// What a mode leaves to be written once it is done, and the exit status.
struct ModeEnd {
  std::string stderrText;
  std::string stdoutText;
  int status = 0;
};

// Starts the one-shot hard timeout: after `delay` on a monotonic clock it
// writes "[focuscope] hard timeout" on standard error and "{}" on standard
// output and ends the process with status 0, unless the mode's ending
// (endProcess) has claimed it first. Never cancelled.
void armHardTimeout(std::chrono::nanoseconds delay);

// Claims the ending, writes `stderrLine` and `stdoutLine` (either may be
// empty), and ends the process with `status` once no PendingRestore is held
// (at most kRestoreGrace later); waits for the other ending if it has begun.
// Called by main with what the mode returned, and by the hard timeout.
[[noreturn]] void endProcess(std::string_view stderrLine, std::string_view stdoutLine,
                             int status = 0);

// Whether an ending (the mode's, the hard timeout's or a signal's) has
// begun: a mode that holds a PendingRestore then hurries to its restore.
bool endingBegun();

// The hard timeout's ending itself; public for tests of the race.
[[noreturn]] void hardTimeoutHandler();

// How long an ending waits for pending restores before it ends the process
// anyway (a restore that hangs must not keep the process alive for ever).
inline constexpr std::chrono::seconds kRestoreGrace{2};

// Ends the process by `signal` (SIGTERM, SIGINT or SIGHUP, with its default
// action, as if it had not been caught) once no PendingRestore is held, at
// most kRestoreGrace later. Claims the ending first, so that a mode finishing
// meanwhile writes nothing, as when the signal ended the process at once; an
// ending already writing is not waited for. Called by the thread that
// receives the held signals (signals.h).
[[noreturn]] void endBySignal(int signal);

// Held (on the main thread) while the user's pasteboard may hold a change of
// ours that is still to be undone: from the copy keystroke until the restore
// is done or nothing landed. An ending that begins meanwhile (the hard
// timeout) writes its lines at once but ends the process only once no guard
// is held, or after kRestoreGrace.
class PendingRestore {
 public:
  PendingRestore();
  ~PendingRestore();
  PendingRestore(const PendingRestore&) = delete;
  PendingRestore& operator=(const PendingRestore&) = delete;
};

}  // namespace focuscope
