#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ax/desktop.h"

namespace focuscope {

// The application the user is working in. Missing bundle id or name are
// empty texts, not absent.
struct FrontApp {
  std::int32_t pid = 0;
  std::string bundleId;
  std::string appName;
};

// Asks the workspace afresh on every call; absent when there is no front
// application.
std::optional<FrontApp> detectFrontmostApp(ax::Desktop& desktop);

// The messaging timeout of every request of the process, in seconds.
inline constexpr float kMessagingTimeoutSeconds = 0.3f;

// The application element for `pid` with the messaging timeout set on it.
ax::Element applicationElement(ax::Desktop& desktop, std::int32_t pid);

// A window's "AXTitle" as every mode reports it: its first windowTitleLimit
// characters; absent when it cannot be read as text.
std::optional<std::string> windowTitle(const ax::Element& window);

}  // namespace focuscope
