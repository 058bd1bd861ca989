// The capture: what the dictation host needs to know about the place where the
// user is about to dictate, collected in a fixed order of stages under a
// deadline, written as one JSON object. The stages live in stages/, one file
// each; this is the sequence that runs them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "ax/desktop.h"
#include "emit.h"

namespace focuscope {

inline constexpr std::chrono::milliseconds kFullBudget{900};
inline constexpr std::chrono::milliseconds kFocusedOnlyBudget{400};
// The hard timeout fires this long after the budget.
inline constexpr std::chrono::milliseconds kHardTimeoutMargin{200};
// The focused-only capture is bounded by its hard timeout, not by its budget:
// its requests may run until this long before the hard timeout, which leaves
// the time to write the result. So a slow application still gives every key
// it can answer in time, and a hung one still leaves "app" and "bundleId".
inline constexpr std::chrono::milliseconds kFocusedOnlyOutputReserve{100};

// Runs the capture up to the point of output: absent when there is no front
// application. Every request to the application goes through a bound of
// `deadline` (ax/bounded.h): none starts once it has passed, and each is cut
// at the time left, so the capture ends close to its deadline however slowly
// the application answers; "app" and "bundleId" are always in the result.
// `diagnostic` receives whole lines for standard error.
std::optional<ResultMap> captureContext(ax::Desktop& desktop, bool focusedOnly,
                                        ax::Instant deadline,
                                        std::function<void(std::string_view)> diagnostic);

// The mode's start, before anything that may wait: arms the hard timeout
// (which may end the process at any time from then on) for the budget plus
// its margin from now, and returns the capture's deadline on the monotonic
// clock: the budget from now; for focused-only the hard timeout less
// kFocusedOnlyOutputReserve.
ax::Instant startCapture(bool focusedOnly);

// The mode: captures by `deadline` (startCapture's). Returns the result
// line, or "{}" with "[focuscope] no frontmost app" for standard error. The
// timing line is written on standard error as the window stage ends.
ModeEnd runCapture(ax::Desktop& desktop, bool focusedOnly, ax::Instant deadline);

}  // namespace focuscope
