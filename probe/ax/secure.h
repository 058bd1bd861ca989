// Which controls hold secret text (password fields): nothing of their text is
// ever read or reported.
#pragma once

#include <string_view>

namespace ax {

// Role, a space and subrole, lower-cased (full Unicode, locale independent),
// contain "secure" or "password". The platform's password fields carry the
// subrole "AXSecureTextField". Pure.
bool isSecureControl(std::string_view role, std::string_view subrole);

// Whether a control of `role` can hold text the user typed, and so a secret
// when its subrole cannot be read: text fields, text areas, combo boxes and
// the like (a role naming a field, an entry, an edit, an input, or text other
// than static text, a combo box), and a role that is unknown (empty). Containers, labels,
// buttons and the rest hold none of their own. Pure.
bool canHoldSecret(std::string_view role);

}  // namespace ax
