#include "platform/linux/gnome/providers.h"

#include "platform/linux/gnome/app_id.h"

namespace ax::atspi {

std::optional<std::string> GnomeProviders::applicationId(std::int32_t pid) {
  if (!offered()) return std::nullopt;
  return applicationIdOfProcess(service_.bus(), pid);
}

}  // namespace ax::atspi
