// The applications registered on the accessibility bus, reached by process
// id without asking the applications themselves: only the registry and the
// bus daemon are asked, the registered bus names, then the process of each,
// all sent at once, so that the number of accessible applications the user
// runs does not slow a capture down. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "atspi/bus_call.h"
#include "ax/element.h"

namespace ax::atspi {

// The bus names of the registered applications, in the registry's order
// (the order of the AT-SPI desktop's children), with each one's process id
// (0 when the bus daemon could not tell within `timeoutMs`). -25204 when the
// registry does not answer within `timeoutMs`.
struct RegisteredApp {
  std::string busName;
  std::uint32_t pid = 0;
};
struct Registry {
  // The registry's own (unique) bus name: the desktop's, as replies name it.
  std::string busName;
  std::vector<RegisteredApp> apps;
};
Error registeredApplications(int timeoutMs, Registry& out);

// The handle on the root object of the application at `busName`, made
// without a request.
Handle applicationRoot(const std::string& busName);

}  // namespace ax::atspi
