#include "frontmost.h"

#include "ax/attributes.h"
#include "ax/readers.h"
#include "tables.h"
#include "text/unicode.h"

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

std::optional<std::string> windowTitle(const ax::Element& window) {
  std::optional<std::string> title = ax::axString(window, ax::attr::kTitle);
  // No more bytes than the limit, no more characters.
  if (title && title->size() > static_cast<std::size_t>(windowTitleLimit)) {
    *title = text::graphemePrefix(*title, windowTitleLimit);
  }
  return title;
}

}  // namespace focuscope
