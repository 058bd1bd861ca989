// The state one capture carries through its stages.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ax/desktop.h"
#include "emit.h"
#include "frontmost.h"
#include "keys/line_copy.h"
#include "text/walk.h"

namespace focuscope {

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
  // What the capture's walks have done so far (see WalkStats::add).
  WalkStats walkStats;
  // Set by the focused-text stage: the text it read around the focused
  // control's caret, when the control reported one (no selection).
  std::optional<CaretText> caretAround;

  // Strictly before the deadline, on the desktop's clock.
  bool beforeDeadline() const { return desktop.now() < deadline; }
};

}  // namespace focuscope
