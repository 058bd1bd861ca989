// focuscope: reads what the user is looking at through the desktop's
// accessibility interface. One mode per process; each returns what is left to
// write, and only this function (or the capture's hard timeout) ends the
// process, with exit status 0.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "ax/desktop.h"
#include "capture.h"
#include "emit.h"
#include "frontmost.h"
#include "keys/insert.h"
#include "keys/paste.h"
#include "signals.h"
#include "watch/value_reader.h"
#include "watch/watcher.h"

namespace {

enum class Mode { kPaste, kInsert, kReadFocusedValue, kWatchFocused, kCapture, kFocusedOnly };

// The first option present decides; "--paste" beats every other, "--insert"
// every other but it, and a run
// without one of the other modes' options is a capture.
Mode modeOf(const std::vector<std::string_view>& args) {
  auto has = [&](std::string_view option) {
    return std::find(args.begin(), args.end(), option) != args.end();
  };
  if (has("--paste")) return Mode::kPaste;
  if (has("--insert")) return Mode::kInsert;
  if (has("--read-focused-value")) return Mode::kReadFocusedValue;
  if (has("--watch-focused")) return Mode::kWatchFocused;
  return has("--focused-only") ? Mode::kFocusedOnly : Mode::kCapture;
}

focuscope::ModeEnd runMode(ax::Desktop& desktop, Mode mode, ax::Instant captureDeadline,
                           const focuscope::InsertInput& insertInput) {
  switch (mode) {
    case Mode::kPaste: focuscope::postPasteCommand(desktop); return {};
    case Mode::kInsert: return focuscope::runInsert(desktop, insertInput);
    case Mode::kReadFocusedValue: return focuscope::readFocusedValue(desktop);
    case Mode::kWatchFocused: return focuscope::watchFocused(desktop, STDIN_FILENO);
    case Mode::kCapture:
    case Mode::kFocusedOnly:
      return focuscope::runCapture(desktop, mode == Mode::kFocusedOnly, captureDeadline);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // A host that closes our output must not end us by a signal: writes then
  // fail, and every mode still ends with status 0.
  signal(SIGPIPE, SIG_IGN);
  // Before any thread starts: an ending asked for by the host waits for a
  // clipboard restore under way.
  focuscope::holdTerminationSignals();
  const Mode mode = modeOf(std::vector<std::string_view>(argv, argv + argc));
  const bool capture = mode == Mode::kCapture || mode == Mode::kFocusedOnly;
  // A capture's deadline and hard timeout run from the start, before the
  // desktop is set up: a desktop whose peers hang (a bus that never
  // answers) then costs the capture its time, never the process its end.
  // The setup itself gives up at the capture's deadline; in the other
  // modes at a bound of its own.
  // The text to insert is read whole before the desktop is set up: a host
  // that writes slowly holds no connection of ours open meanwhile.
  focuscope::InsertInput insertInput;
  if (mode == Mode::kInsert) insertInput = focuscope::readInsertInput(STDIN_FILENO);
  ax::Instant captureDeadline{};
  std::unique_ptr<ax::Desktop> desktop;
  if (capture) {
    captureDeadline = focuscope::startCapture(mode == Mode::kFocusedOnly);
    desktop = ax::makeDesktop(captureDeadline);
  } else {
    desktop = ax::makeDesktop();
  }
  // Set on the system-wide element, the timeout bounds every request of the
  // process.
  desktop->systemWide().setMessagingTimeout(focuscope::kMessagingTimeoutSeconds);

  focuscope::ModeEnd end;
  try {
    end = runMode(*desktop, mode, captureDeadline, insertInput);
  } catch (const std::exception&) {
    // Nothing another application answers may end a mode otherwise than
    // with its line: what was read is lost, the ending is kept ("{}" where
    // a mode prints one object, nothing more for the paste and the watcher;
    // the insertion says it did not insert).
    end = {};
    if (capture || mode == Mode::kReadFocusedValue) {
      end.stdoutText = std::string(focuscope::kEmptyObjectLine);
    } else if (mode == Mode::kInsert) {
      end.stdoutText = focuscope::jsonLine({{"inserted", false},
                                            {"method", std::string("none")},
                                            {"reason", std::string("failed")}});
    }
  }
  // Claims the ending against the hard timeout and lets a clipboard restore
  // under way finish; the process ends without unwinding, as the hard timeout's
  // ending does.
  focuscope::endProcess(end.stderrText, end.stdoutText, end.status);
}
