#include "atspi/roles.h"

#include <atspi/atspi.h>

#include <gtest/gtest.h>

namespace ax::atspi {
namespace {

constexpr ObjectTraits kPlain{};
constexpr ObjectTraits kMultiLine{true, false, false, true};
constexpr ObjectTraits kEditableArea{true, false, true, true};
constexpr ObjectTraits kEditableNoLineState{false, false, true, true};
constexpr ObjectTraits kEditableSingleLine{false, true, true, true};
constexpr ObjectTraits kText{false, false, false, true};

TEST(Roles, MapsToTheInterfaceNames) {
  struct Case {
    AtspiRole role;
    ObjectTraits traits;
    const char* axRole;
    const char* subrole;
  };
  const Case cases[] = {
      {ATSPI_ROLE_FRAME, kPlain, "AXWindow", ""},
      {ATSPI_ROLE_DIALOG, kPlain, "AXWindow", ""},
      {ATSPI_ROLE_TERMINAL, kPlain, "AXTerminal", ""},
      {ATSPI_ROLE_TEXT, kMultiLine, "AXTextArea", ""},
      {ATSPI_ROLE_TEXT, kEditableNoLineState, "AXTextField", ""},
      {ATSPI_ROLE_ENTRY, kEditableSingleLine, "AXTextField", ""},
      // A <textarea> in a browser.
      {ATSPI_ROLE_ENTRY, kEditableArea, "AXTextArea", ""},
      // contenteditable: an editable section with text, multi-line or not
      // said to be single-line.
      {ATSPI_ROLE_SECTION, kEditableArea, "AXTextArea", ""},
      {ATSPI_ROLE_SECTION, kEditableNoLineState, "AXTextArea", ""},
      {ATSPI_ROLE_PARAGRAPH, kEditableNoLineState, "AXTextArea", ""},
      {ATSPI_ROLE_SECTION, kEditableSingleLine, "AXSection", ""},
      {ATSPI_ROLE_SECTION, kText, "AXSection", ""},
      {ATSPI_ROLE_PASSWORD_TEXT, kEditableArea, "AXTextField", "AXSecureTextField"},
      // A page stays a web area; an editable document (a mail body, a page
      // in design mode) is a text area like an editable box in a page.
      {ATSPI_ROLE_DOCUMENT_WEB, kText, "AXWebArea", ""},
      {ATSPI_ROLE_DOCUMENT_WEB, kEditableArea, "AXTextArea", ""},
      {ATSPI_ROLE_DOCUMENT_WEB, kEditableNoLineState, "AXTextArea", ""},
      {ATSPI_ROLE_DOCUMENT_WEB, kEditableSingleLine, "AXWebArea", ""},
      {ATSPI_ROLE_COMBO_BOX, kEditableSingleLine, "AXComboBox", ""},
      {ATSPI_ROLE_LABEL, kMultiLine, "AXStaticText", ""},
      {ATSPI_ROLE_PUSH_BUTTON, kPlain, "AXButton", ""},
      {ATSPI_ROLE_CHECK_BOX, kPlain, "AXCheckBox", ""},
      {ATSPI_ROLE_FILLER, kPlain, "AXGroup", ""},
      {ATSPI_ROLE_SCROLL_PANE, kPlain, "AXScrollArea", ""},
      {ATSPI_ROLE_TOOL_BAR, kPlain, "AXToolbar", ""},
      {ATSPI_ROLE_SCROLL_BAR, kPlain, "AXScrollBar", ""},
      {ATSPI_ROLE_PAGE_TAB_LIST, kPlain, "AXPageTabList", ""},
      {ATSPI_ROLE_MENU_ITEM, kPlain, "AXMenuItem", ""},
  };
  for (const Case& c : cases) {
    AXPresentation p = present(c.role, c.traits);
    EXPECT_EQ(p.role, c.axRole) << atspi_role_get_name(c.role);
    EXPECT_EQ(p.subrole, c.subrole) << c.role;
  }
}

// Which AT-SPI names and descriptions are text the user sees.
TEST(Roles, TitlesAndDescriptionsPerRole) {
  struct Case {
    AtspiRole role;
    ObjectTraits traits;
    bool title;
    bool description;
  };
  const Case cases[] = {
      {ATSPI_ROLE_FRAME, kPlain, true, false},         // the window title
      {ATSPI_ROLE_DOCUMENT_WEB, kText, false, false},  // the page title is the window's
      {ATSPI_ROLE_PANEL, kPlain, false, false},        // "Browse Header Revealer"
      {ATSPI_ROLE_LAYERED_PANE, kPlain, false, false},
      {ATSPI_ROLE_FILLER, kPlain, false, false},
      {ATSPI_ROLE_MENU, kPlain, true, false},  // "File", not "File menu"
      {ATSPI_ROLE_MENU_BAR, kPlain, false, false},
      {ATSPI_ROLE_PUSH_BUTTON, kPlain, true, false},  // the tooltip stays out
      {ATSPI_ROLE_PAGE_TAB, kPlain, true, false},
      {ATSPI_ROLE_TOOL_TIP, kText, false, false},
      {ATSPI_ROLE_LABEL, kText, false, false},  // its text is its value
      {ATSPI_ROLE_LABEL, kPlain, true, false},
      {ATSPI_ROLE_SECTION, kEditableArea, true, true},       // a text area's label
      {ATSPI_ROLE_DOCUMENT_WEB, kEditableArea, true, true},  // "Message body"
      {ATSPI_ROLE_ENTRY, kEditableSingleLine, true, true},
      {ATSPI_ROLE_IMAGE, kPlain, true, true},
      {ATSPI_ROLE_PARAGRAPH, kText, true, true},
  };
  for (const Case& c : cases) {
    AXPresentation p = present(c.role, c.traits);
    EXPECT_EQ(p.title, c.title) << atspi_role_get_name(c.role);
    EXPECT_EQ(p.description, c.description) << atspi_role_get_name(c.role);
  }
}

TEST(Roles, OnlyRolesThatMayBeTextAreasNeedStates) {
  EXPECT_TRUE(roleDependsOnStates(ATSPI_ROLE_SECTION));
  EXPECT_TRUE(roleDependsOnStates(ATSPI_ROLE_ENTRY));
  EXPECT_TRUE(roleDependsOnStates(ATSPI_ROLE_PARAGRAPH));
  EXPECT_FALSE(roleDependsOnStates(ATSPI_ROLE_PUSH_BUTTON));
  EXPECT_FALSE(roleDependsOnStates(ATSPI_ROLE_PASSWORD_TEXT));
  EXPECT_TRUE(roleDependsOnStates(ATSPI_ROLE_DOCUMENT_WEB));
}

TEST(Roles, InlineRoles) {
  EXPECT_TRUE(isInlineRole(ATSPI_ROLE_LINK));
  EXPECT_FALSE(isInlineRole(ATSPI_ROLE_ENTRY));
  EXPECT_FALSE(isInlineRole(ATSPI_ROLE_PUSH_BUTTON));
  EXPECT_FALSE(isInlineRole(ATSPI_ROLE_SECTION));
}

TEST(Roles, UpperCamelJoinsWords) {
  EXPECT_EQ(upperCamel("scroll bar"), "ScrollBar");
  EXPECT_EQ(upperCamel("table-column header"), "TableColumnHeader");
  EXPECT_EQ(upperCamel(""), "");
}

// The names a role without a mapping of its own is presented by are
// libatspi's own, for every role it defines.
TEST(Roles, NamesAreAtspisOwn) {
  for (int value = 0; value <= ATSPI_ROLE_LAST_DEFINED + 1; ++value) {
    auto role = static_cast<AtspiRole>(value);
    gchar* atspi = atspi_role_get_name(role);
    EXPECT_EQ(std::string(roleName(role)), std::string(atspi ? atspi : "")) << value;
    g_free(atspi);
  }
}

// A number an application answers past the protocol's roles is no role:
// it reads as an unknown one.
TEST(Roles, NumbersPastTheDefinedRolesAreUnknown) {
  EXPECT_EQ(roleOfNumber(ATSPI_ROLE_FRAME), ATSPI_ROLE_FRAME);
  EXPECT_EQ(roleOfNumber(ATSPI_ROLE_LAST_DEFINED - 1), ATSPI_ROLE_LAST_DEFINED - 1);
  for (std::uint32_t number : {std::uint32_t{ATSPI_ROLE_LAST_DEFINED}, 262173u, 0xFFFFFFFFu}) {
    EXPECT_EQ(roleOfNumber(number), ATSPI_ROLE_UNKNOWN) << number;
  }
}

}  // namespace
}  // namespace ax::atspi
