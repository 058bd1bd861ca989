#include "frontmost.h"

namespace focuscope {

std::optional<FrontApp> detectFrontmostApp(ax::Desktop& desktop) {
  std::optional<ax::RunningApp> app = desktop.frontmostApplication();
  if (!app) return std::nullopt;
  return FrontApp{app->pid, app->bundleId.value_or(""), app->localizedName.value_or("")};
}

ax::Element applicationElement(ax::Desktop& desktop, std::int32_t pid) {
  ax::Element app = desktop.application(pid);
  app.setMessagingTimeout(kMessagingTimeoutSeconds);
  return app;
}

}  // namespace focuscope
