// Which controls hold secret text (password fields): nothing of their text is
// ever read or reported.
#pragma once

#include <string_view>

namespace ax {

// Role, a space and subrole, lower-cased (full Unicode, locale independent),
// contain "secure" or "password". The platform's password fields carry the
// subrole "AXSecureTextField". Pure.
bool isSecureControl(std::string_view role, std::string_view subrole);

}  // namespace ax
