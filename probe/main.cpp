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
#include "keys/paste.h"
#include "signals.h"
#include "watch/value_reader.h"
#include "watch/watcher.h"

namespace {

// The first option present decides; "--paste" beats every other.
focuscope::ModeEnd runMode(ax::Desktop& desktop, const std::vector<std::string_view>& args) {
  auto has = [&](std::string_view option) {
    return std::find(args.begin(), args.end(), option) != args.end();
  };
  if (has("--paste")) {
    focuscope::postPasteCommand(desktop);
    return {};
  }
  if (has("--read-focused-value")) return focuscope::readFocusedValue(desktop);
  if (has("--watch-focused")) return focuscope::watchFocused(desktop, STDIN_FILENO);
  return focuscope::runCapture(desktop, has("--focused-only"));
}

}  // namespace

int main(int argc, char** argv) {
  // A host that closes our output must not end us by a signal: writes then
  // fail, and every mode still ends with status 0.
  signal(SIGPIPE, SIG_IGN);
  // Before any thread starts: an ending asked for by the host waits for a
  // clipboard restore under way.
  focuscope::holdTerminationSignals();
  std::unique_ptr<ax::Desktop> desktop = ax::makeDesktop();
  // Set on the system-wide element, the timeout bounds every request of the
  // process.
  desktop->systemWide().setMessagingTimeout(focuscope::kMessagingTimeoutSeconds);

  const std::vector<std::string_view> args(argv, argv + argc);
  focuscope::ModeEnd end;
  try {
    end = runMode(*desktop, args);
  } catch (const std::exception&) {
    // Nothing another application answers may end a mode otherwise than
    // with its line: what was read is lost, the ending is kept ("{}" where
    // a mode prints one object, nothing more for the paste and the watcher).
    auto has = [&](std::string_view option) {
      return std::find(args.begin(), args.end(), option) != args.end();
    };
    end = {};
    if (!has("--paste") && (has("--read-focused-value") || !has("--watch-focused"))) {
      end.stdoutText = std::string(focuscope::kEmptyObjectLine);
    }
  }
  // Claims the ending against the hard timeout and lets a clipboard restore
  // under way finish; the process ends without unwinding, as the hard timeout's
  // ending does.
  focuscope::endProcess(end.stderrText, end.stdoutText, end.status);
}
