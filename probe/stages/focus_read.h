// The capture's focus read: what kind of control has the focus, and its
// selection.
#pragma once

#include "ax/element.h"
#include "stages/capture_state.h"

namespace focuscope {

// Looks up the focused element of the application, then reads it as
// focusReadOf does; sets nothing when there is none.
void focusRead(Capture& capture);

// Role and subrole of `focused` (one request), then the selection unless it is
// a secure field, then whether its value is settable. Sets "selectedText",
// "focusedRole" and "focusedEditable", and what the clipboard stage needs to
// know.
void focusReadOf(Capture& capture, const ax::Element& focused);

}  // namespace focuscope
