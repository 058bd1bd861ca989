// focuscope-walk PID: the benchmark's whole-process counterpart of walk.py,
// through focuscope's backend: finds the application, its active window, and
// walks it once. Prints the number of objects read.
#include <cstdio>
#include <cstdlib>

#include "ax/desktop.h"
#include "ax/readers.h"
#include "tree_walk.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: focuscope-walk PID\n");
    return 2;
  }
  std::unique_ptr<ax::Desktop> desktop = ax::makeDesktop();
  desktop->systemWide().setMessagingTimeout(0.3f);
  ax::Element app = desktop->application(std::atoi(argv[1]));
  std::optional<ax::Element> window = ax::frontWindow(app);
  if (!window) return 1;
  std::printf("{\"objects\":%lld}\n", static_cast<long long>(linuxbench::walkTree(*window)));
  return 0;
}
