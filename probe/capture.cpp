#include "capture.h"

#include <unistd.h>

#include "ax/attributes.h"
#include "ax/bounded.h"
#include "ax/readers.h"
#include "frontmost.h"
#include "stages/capture_state.h"
#include "stages/clipboard_stage.h"
#include "stages/focus_read.h"
#include "stages/focused_text_stage.h"
#include "stages/window_stage.h"
#include "write_all.h"

namespace focuscope {
namespace {

void runFocusedOnlySequence(Capture& c) {
  // Bounded by the deadline like the full sequence, which runs up to shortly
  // before the hard timeout; that stays the last resort for a platform call
  // that ignores its timeout. The window and the focused element are looked
  // up in one request: with the role and subrole read together, the run is
  // five requests, which fit up to some 95 ms a request.
  ax::WindowAndFocus front;
  if (c.beforeDeadline()) front = ax::frontWindowAndFocus(c.appElement);
  if (front.window && c.beforeDeadline()) {
    std::optional<std::string> title = windowTitle(*front.window);
    if (title && !title->empty()) c.result.set("windowTitle", *title);
  }
  if (front.focused && c.beforeDeadline()) focusReadOf(c, *front.focused);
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

std::optional<ResultMap> captureContext(ax::Desktop& desktop, bool focusedOnly,
                                        ax::Instant deadline,
                                        std::function<void(std::string_view)> diagnostic) {
  ax::RequestDeadline requests(desktop, deadline);
  std::optional<FrontApp> app = detectFrontmostApp(desktop);
  if (!app) return std::nullopt;
  ax::Element application = applicationElement(desktop, app->pid);
  auto bound =
      std::make_shared<ax::RequestBound>(desktop, deadline, application, kMessagingTimeoutSeconds);
  Capture c{desktop,  *app,  ax::boundedElement(application, std::move(bound)),
            deadline, {},    {},
            false,    false, std::move(diagnostic),
            {},       {}};
  c.result.set("app", c.app.appName);
  c.result.set("bundleId", c.app.bundleId);
  if (focusedOnly) {
    runFocusedOnlySequence(c);
  } else {
    runFullSequence(c);
  }
  return std::move(c.result);
}

ax::Instant startCapture(bool focusedOnly) {
  auto budget = focusedOnly ? kFocusedOnlyBudget : kFullBudget;
  ax::Instant deadline = ax::Clock::now() + budget;
  if (focusedOnly) deadline += kHardTimeoutMargin - kFocusedOnlyOutputReserve;
  armHardTimeout(budget + kHardTimeoutMargin);
  return deadline;
}

ModeEnd runCapture(ax::Desktop& desktop, bool focusedOnly, ax::Instant deadline) {
  std::optional<ResultMap> result = captureContext(
      desktop, focusedOnly, deadline, [](std::string_view line) { writeAll(STDERR_FILENO, line); });
  if (!result) return {"[focuscope] no frontmost app\n", std::string(kEmptyObjectLine)};
  return {{}, resultLine(*result)};
}

}  // namespace focuscope
