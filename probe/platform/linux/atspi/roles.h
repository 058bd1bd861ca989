// AT-SPI objects in the accessibility interface's terms, so that the system's
// role tables work unchanged on this desktop: the role and subrole of each
// object, and which of its AT-SPI name and description stand for the
// interface's title and description. The one place that maps them.
#pragma once

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ax::atspi {

// The role an application answers as a number: one the protocol defines,
// else ATSPI_ROLE_UNKNOWN (a number past them is no AtspiRole).
constexpr AtspiRole roleOfNumber(std::uint32_t number) {
  return number < static_cast<std::uint32_t>(ATSPI_ROLE_LAST_DEFINED)
             ? static_cast<AtspiRole>(number)
             : ATSPI_ROLE_UNKNOWN;
}

// What of an object besides its role decides how it is presented.
struct ObjectTraits {
  bool multiLine = false;   // state multi-line
  bool singleLine = false;  // state single-line
  bool editable = false;    // state editable
  bool hasText = false;     // offers the text interface
};

struct AXPresentation {
  std::string role;
  std::string subrole;  // empty when the role has none
  // Whether the AT-SPI name is presented as "AXTitle" and the AT-SPI
  // description as "AXDescription"; when not, they read as empty text. Names
  // of layout containers are toolkits' internal names or repeat their
  // contents, the page's name is the window's title, and descriptions of
  // controls and menus are their tooltips or repeat their names.
  bool title = true;
  bool description = true;
};

// The presentation of an object of `role` with `traits`. Editable objects
// with more than one line (state multi-line, or the text interface without
// the single-line state) are text areas, whatever their role (a
// contenteditable element is a "section", a <textarea> an "entry", a mail
// body or a page in design mode an editable "document web"). Roles
// without an entry of their own give "AX" and the AT-SPI role name in upper
// camel case ("scroll bar" gives "AXScrollBar").
AXPresentation present(AtspiRole role, const ObjectTraits& traits);

// Whether the presentation of `role` depends on the object's traits, so that
// the caller asks for its states only then.
bool roleDependsOnStates(AtspiRole role);

// Roles whose value is the checked state as a number (1 checked, 0 not).
bool isToggleRole(AtspiRole role);

// The role of a secure text field, whose text is never exposed.
bool isSecureRole(AtspiRole role);

// The role of the windows of an application.
bool isWindowRole(AtspiRole role);

// Roles of objects whose text may run inline in their parent's text (the
// parent's text holds an embedded-object character where they sit): links,
// text spans and the like, but no block and no form control, which stay
// elements of their own.
bool isInlineRole(AtspiRole role);

// "scroll bar" -> "ScrollBar".
std::string upperCamel(const std::string& roleName);

// AT-SPI's name of a role ("push button"), as its protocol names the role;
// empty for a value it does not define.
std::string_view roleName(AtspiRole role);

}  // namespace ax::atspi
