// focuscope: reads what the user is looking at through the desktop's
// accessibility interface. One mode per process; every mode ends the process
// with exit status 0.
#include <algorithm>
#include <string_view>
#include <vector>

#include "ax/desktop.h"
#include "capture.h"
#include "frontmost.h"

int main(int argc, char** argv) {
  std::unique_ptr<ax::Desktop> desktop = ax::makeDesktop();
  // Set on the system-wide element, the timeout bounds every request of the
  // process.
  desktop->systemWide().setMessagingTimeout(focuscope::kMessagingTimeoutSeconds);

  std::vector<std::string_view> args(argv, argv + argc);
  auto has = [&](std::string_view option) {
    return std::find(args.begin(), args.end(), option) != args.end();
  };
  focuscope::runCapture(*desktop, has("--focused-only"));
}
