#include "platform/linux/gnome/providers.h"

#include "platform/linux/gnome/app_id.h"

namespace ax::atspi {

std::optional<std::string> GnomeProviders::applicationId(std::int32_t pid,
                                                         const std::string& toolkitName) {
  return desktopIdOfProcess(offered() ? service_.bus() : nullptr, pid, toolkitName);
}

}  // namespace ax::atspi
