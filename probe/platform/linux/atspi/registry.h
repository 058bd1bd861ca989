// The applications registered on the accessibility bus, reached by process
// id without listing the AT-SPI desktop: listing it makes libatspi ask every
// application for all of its objects (GetItems), replies nobody here reads,
// so that each accessible application the user runs would slow every
// capture down. Here only the registry and the bus daemon are asked: the
// registered bus names, then the process of each, all sent at once. Main
// thread only.
#pragma once

#include <atspi/atspi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ax/element.h"
#include "platform/linux/atspi/gobject_ref.h"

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

// libatspi's handle on the root object of the application at `busName`,
// made without a request and without listing the desktop; the same handle
// libatspi gives for that root in replies from then on. The desktop's root
// (at `registryName`, the application roots' parent) is made the same way
// first, so that no reply naming it makes libatspi list the desktop after
// all. Null when libatspi cannot make one.
Ref<AtspiAccessible> applicationRoot(const std::string& busName, const std::string& registryName);

}  // namespace ax::atspi
