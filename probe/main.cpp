// focuscope: reads what the user is looking at through the desktop's
// accessibility interface. One mode per process; every mode ends the process
// with exit status 0.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "ax/desktop.h"
#include "capture.h"
#include "frontmost.h"
#include "keys/paste.h"
#include "watch/value_reader.h"
#include "watch/watcher.h"

int main(int argc, char** argv) {
  // A host that closes our output must not end us by a signal: writes then
  // fail, and every mode still ends with status 0.
  signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<ax::Desktop> desktop = ax::makeDesktop();
  // Set on the system-wide element, the timeout bounds every request of the
  // process.
  desktop->systemWide().setMessagingTimeout(focuscope::kMessagingTimeoutSeconds);

  std::vector<std::string_view> args(argv, argv + argc);
  auto has = [&](std::string_view option) {
    return std::find(args.begin(), args.end(), option) != args.end();
  };
  // The first option present decides; "--paste" beats every other.
  if (has("--paste")) {
    focuscope::postPasteCommand(*desktop);
    _exit(0);
  }
  if (has("--read-focused-value")) focuscope::readFocusedValueAndExit(*desktop);
  if (has("--watch-focused")) focuscope::watchFocusedAndStream(*desktop, STDIN_FILENO);
  focuscope::runCapture(*desktop, has("--focused-only"));
}
