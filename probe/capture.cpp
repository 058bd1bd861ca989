#include "capture.h"

#include <unistd.h>

#include "ax/readers.h"
#include "text/normalize.h"

namespace focuscope {
namespace {

void runFocusedOnlySequence(Capture& c) {
  // Only the hard timeout bounds this sequence; the deadline is not tested.
  if (std::optional<ax::Element> window = ax::frontWindow(c.appElement)) {
    std::optional<std::string> title = ax::axString(*window, "AXTitle");
    if (title && !title->empty()) c.result.set("windowTitle", *title);
  }
  focusRead(c);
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
  if (std::optional<std::string> selected = ax::axString(*focused, "AXSelectedText")) {
    if (std::optional<std::string> text = normalizeAXText(*selected)) {
      c.result.set("selectedText", std::move(*text));
    }
  }
  std::optional<std::string> role = ax::axRole(*focused);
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
  Capture c{desktop, *app, applicationElement(desktop, app->pid), deadline, {}, {}, false,
            std::move(diagnostic)};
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
