#include "gnome/providers.h"

#include "gnome/bus_names.h"

namespace ax::gnome {

std::vector<std::string> GnomeProviders::applicationNames(std::int32_t pid) {
  if (!offered()) return {};
  return namesOfProcess(service_.bus(), pid);
}

std::unique_ptr<common::WaylandProvider> makeGnomeProvider(const common::ProviderContext& context) {
  return std::make_unique<GnomeProviders>(context.focusStyle);
}

}  // namespace ax::gnome
