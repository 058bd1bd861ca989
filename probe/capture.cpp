#include "capture.h"

#include <unistd.h>

#include "ax/bounded.h"
#include "ax/readers.h"
#include "ax/secure.h"
#include "text/normalize.h"

namespace focuscope {
namespace {

void runFocusedOnlySequence(Capture& c) {
  // Bounded by the deadline like the full sequence; the hard timeout is only
  // the last resort for a platform call that ignores its timeout.
  std::optional<ax::Element> window;
  if (c.beforeDeadline()) window = ax::frontWindow(c.appElement);
  if (window && c.beforeDeadline()) {
    std::optional<std::string> title = ax::axString(*window, "AXTitle");
    if (title && !title->empty()) c.result.set("windowTitle", *title);
  }
  if (c.beforeDeadline()) focusRead(c);
}

void runFullSequence(Capture& c) {
  focusedTextStage(c);
  std::optional<ax::Element> window;
  if (c.beforeDeadline()) window = ax::frontWindow(c.appElement);
  if (window && c.beforeDeadline()) windowStage(c, *window);
  if (c.beforeDeadline()) focusRead(c);
  clipboardStage(c);
}

}  // namespace

void focusRead(Capture& c) {
  std::optional<ax::Element> focused = ax::focusedUIElement(c.appElement);
  if (!focused) return;
  // Role and subrole first: a secure field's selection is never asked for.
  std::optional<std::string> role = ax::axRole(*focused);
  std::string subrole = ax::axString(*focused, "AXSubrole").value_or("");
  c.secureFocus = ax::isSecureControl(role.value_or(""), subrole);
  if (!c.secureFocus) {
    if (std::optional<std::string> selected = ax::axString(*focused, "AXSelectedText")) {
      if (std::optional<std::string> text = normalizeAXText(*selected)) {
        c.result.set("selectedText", std::move(*text));
      }
    }
  }
  if (role && !role->empty()) {
    c.result.set("focusedRole", *role);
    c.focusedRole = std::move(role);
  }
  ax::SettableReply settable = focused->isSettable("AXValue");
  if (settable.error == ax::kSuccess) {
    c.result.set("focusedEditable", settable.settable ? "true" : "false");
    c.editable = settable.settable;
  } else {
    c.editable = false;
  }
}

std::optional<ResultMap> captureContext(ax::Desktop& desktop, bool focusedOnly,
                                        ax::Instant deadline,
                                        std::function<void(std::string_view)> diagnostic) {
  std::optional<FrontApp> app = detectFrontmostApp(desktop);
  if (!app) return std::nullopt;
  ax::Element application = applicationElement(desktop, app->pid);
  auto bound = std::make_shared<ax::RequestBound>(desktop, deadline, application,
                                                  kMessagingTimeoutSeconds);
  Capture c{desktop, *app, ax::boundedElement(application, std::move(bound)), deadline, {}, {},
            false, false, std::move(diagnostic)};
  c.result.set("app", c.app.appName);
  c.result.set("bundleId", c.app.bundleId);
  if (focusedOnly) {
    runFocusedOnlySequence(c);
  } else {
    runFullSequence(c);
  }
  return std::move(c.result);
}

void runCapture(ax::Desktop& desktop, bool focusedOnly) {
  auto budget = focusedOnly ? kFocusedOnlyBudget : kFullBudget;
  ax::Instant deadline = desktop.now() + budget;
  armHardTimeout(budget + kHardTimeoutMargin);
  std::optional<ResultMap> result =
      captureContext(desktop, focusedOnly, deadline,
                     [](std::string_view line) { writeAll(STDERR_FILENO, line); });
  if (!result) endProcess("[focuscope] no frontmost app\n", kEmptyObjectLine);
  outputAndExit(*result);
}

}  // namespace focuscope
