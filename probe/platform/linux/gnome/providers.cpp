#include "gnome/providers.h"

#include "common/app_id.h"

namespace ax::gnome {

std::optional<std::string> GnomeProviders::applicationId(std::int32_t pid,
                                                         const std::string& toolkitName) {
  return desktopIdOfProcess(offered() ? service_.bus() : nullptr, pid, toolkitName);
}

std::unique_ptr<common::WaylandProvider> makeGnomeProvider(const common::ProviderContext& context) {
  return std::make_unique<GnomeProviders>(context.focusStyle);
}

}  // namespace ax::gnome
