// Which of a process's AT-SPI applications stands for it. A process may
// register more than one application on the desktop (LibreOffice: its
// toolkit's bridge and one more), in an order that changes from run to
// run; the one chosen must not.
#pragma once

#include <string>
#include <vector>

namespace ax::atspi {

// One application of the process as the desktop lists it.
struct Registration {
  // Its unique bus name (":1.42").
  std::string busName;
  // How many top-level objects (windows) it has.
  int windows = 0;
};

// The index of the registration that stands for the process: one with
// windows before one without, then the one that came on the bus first (the
// lower unique name, compared by number). 0 for a list of one. Pure.
std::size_t chooseRegistration(const std::vector<Registration>& registrations);

}  // namespace ax::atspi
