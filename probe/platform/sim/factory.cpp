// focuscope-sim: the simulated desktop named by FOCUSCOPE_SIM_DESKTOP, logging
// to FOCUSCOPE_SIM_LOG. Only this layer reads the environment.
#include <unistd.h>

#include <cstdlib>

#include "emit.h"
#include "platform/sim/sim_desktop.h"
#include "write_all.h"

namespace ax {

std::unique_ptr<Desktop> makeDesktop(Instant) {
  focuscope::sim::SimOptions options;
  if (const char* log = std::getenv("FOCUSCOPE_SIM_LOG"); log && *log) options.logPath = log;
  const char* world = std::getenv("FOCUSCOPE_SIM_DESKTOP");
  if (!world || !*world) return focuscope::sim::SimDesktop::empty(options);
  try {
    return focuscope::sim::SimDesktop::fromFile(world, options);
  } catch (const focuscope::sim::WorldError& e) {
    focuscope::writeAll(STDERR_FILENO, std::string("focuscope-sim: world file ") + e.what() + "\n");
    _exit(70);
  }
}

}  // namespace ax
