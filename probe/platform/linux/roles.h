// AT-SPI roles in the accessibility interface's terms, so that the system's
// role tables work unchanged on this desktop. The one place that maps them.
#pragma once

#include <atspi/atspi.h>

#include <string>

namespace ax::atspi {

struct AXRoleNames {
  std::string role;
  std::string subrole;  // empty when the role has none
};

// The names for an AT-SPI role. `multiLine` tells the text role's two forms
// apart (a text view or a single-line entry); it matters for no other role.
// Roles without an entry of their own give "AX" and the AT-SPI role name in
// upper camel case ("scroll bar" gives "AXScrollBar").
AXRoleNames axRoleNames(AtspiRole role, bool multiLine);

// Whether the role's names depend on the multi-line state, so that the
// caller asks for the states only then.
bool roleDependsOnLines(AtspiRole role);

// Roles whose value is the checked state as a number (1 checked, 0 not).
bool isToggleRole(AtspiRole role);

// The role of a secure text field, whose text is never exposed.
bool isSecureRole(AtspiRole role);

// The role of the windows of an application.
bool isWindowRole(AtspiRole role);

// "scroll bar" -> "ScrollBar".
std::string upperCamel(const std::string& roleName);

}  // namespace ax::atspi
