#include "platform/linux/roles.h"

#include <gtest/gtest.h>

namespace ax::atspi {
namespace {

TEST(Roles, MapsToTheInterfaceNames) {
  struct Case {
    AtspiRole role;
    bool multiLine;
    const char* axRole;
    const char* subrole;
  };
  const Case cases[] = {
      {ATSPI_ROLE_FRAME, false, "AXWindow", ""},
      {ATSPI_ROLE_DIALOG, false, "AXWindow", ""},
      {ATSPI_ROLE_TERMINAL, false, "AXTerminal", ""},
      {ATSPI_ROLE_TEXT, true, "AXTextArea", ""},
      {ATSPI_ROLE_TEXT, false, "AXTextField", ""},
      {ATSPI_ROLE_ENTRY, true, "AXTextField", ""},
      {ATSPI_ROLE_PASSWORD_TEXT, false, "AXTextField", "AXSecureTextField"},
      {ATSPI_ROLE_DOCUMENT_WEB, false, "AXWebArea", ""},
      {ATSPI_ROLE_LABEL, true, "AXStaticText", ""},
      {ATSPI_ROLE_PUSH_BUTTON, false, "AXButton", ""},
      {ATSPI_ROLE_CHECK_BOX, false, "AXCheckBox", ""},
      {ATSPI_ROLE_FILLER, false, "AXGroup", ""},
      {ATSPI_ROLE_SCROLL_PANE, false, "AXScrollArea", ""},
      {ATSPI_ROLE_TOOL_BAR, false, "AXToolbar", ""},
      {ATSPI_ROLE_SCROLL_BAR, false, "AXScrollBar", ""},
      {ATSPI_ROLE_PAGE_TAB_LIST, false, "AXPageTabList", ""},
  };
  for (const Case& c : cases) {
    AXRoleNames names = axRoleNames(c.role, c.multiLine);
    EXPECT_EQ(names.role, c.axRole) << c.role;
    EXPECT_EQ(names.subrole, c.subrole) << c.role;
  }
}

TEST(Roles, UpperCamelJoinsWords) {
  EXPECT_EQ(upperCamel("scroll bar"), "ScrollBar");
  EXPECT_EQ(upperCamel("table-column header"), "TableColumnHeader");
  EXPECT_EQ(upperCamel(""), "");
}

}  // namespace
}  // namespace ax::atspi
