// The capture's focus read: what kind of control has the focus, and its
// selection.
#pragma once

#include "stages/capture_state.h"

namespace focuscope {

// Role, then subrole, then the selection unless the element is a secure field,
// then whether its value is settable. Sets "selectedText", "focusedRole" and
// "focusedEditable", and what the clipboard stage needs to know.
void focusRead(Capture& capture);

}  // namespace focuscope
