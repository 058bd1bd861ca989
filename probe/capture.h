// The capture: what the dictation host needs to know about the place where the
// user is about to dictate, collected in a fixed order of stages under a
// deadline, written as one JSON object.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ax/desktop.h"
#include "emit.h"
#include "frontmost.h"

namespace focuscope {

inline constexpr std::chrono::milliseconds kFullBudget{900};
inline constexpr std::chrono::milliseconds kFocusedOnlyBudget{400};
// The hard timeout fires this long after the budget.
inline constexpr std::chrono::milliseconds kHardTimeoutMargin{200};

// One capture in progress: the front application, the deadline, the result so
// far, and what the focus read remembers for the clipboard stage. Stages read
// and write it on the main thread only.
struct Capture {
  ax::Desktop& desktop;
  FrontApp app;
  ax::Element appElement;
  ax::Instant deadline;
  ResultMap result;
  // Set by the focus read.
  std::optional<std::string> focusedRole;
  bool editable = false;
  // The focused element is a secure (password) field: no selection is read
  // from it and no copy keystroke is sent to it.
  bool secureFocus = false;
  // Receives the capture's diagnostic lines (the timing line).
  std::function<void(std::string_view)> diagnostic;

  // Strictly before the deadline, on the desktop's clock.
  bool beforeDeadline() const { return desktop.now() < deadline; }
};

// Runs the capture up to the point of output: absent when there is no front
// application. Every request to the application goes through a bound of
// `deadline` (ax/bounded.h): none starts once it has passed, and each is cut
// at the time left, so the capture ends close to its deadline however slowly
// the application answers; "app" and "bundleId" are always in the result.
// `diagnostic` receives whole lines for standard error.
std::optional<ResultMap> captureContext(ax::Desktop& desktop, bool focusedOnly,
                                        ax::Instant deadline,
                                        std::function<void(std::string_view)> diagnostic);

// The mode: sets the deadline, arms the hard timeout, captures and ends the
// process through outputAndExit (or the no-front-application ending).
[[noreturn]] void runCapture(ax::Desktop& desktop, bool focusedOnly);

// Stages, each run only when the sequence reaches it.
// Role, then subrole, then the selection unless the element is a secure field,
// then whether its value is settable.
void focusRead(Capture& capture);
// The caret excerpt of the focused element under the deadline ("focusedText").
void focusedTextStage(Capture& capture);
// Title, web area, address, visible text, mail or chat recipient, then the
// timing line through `diagnostic`. Needs time left before the deadline.
void windowStage(Capture& capture, const ax::Element& window);
// The last stage of the full capture: when no selection was read, there is
// time left and the control or application is one that may hide its
// selection, reads it through the clipboard (defined in keys/).
void clipboardStage(Capture& capture);

}  // namespace focuscope
