#include "atspi/roles.h"

#include <array>
#include <cctype>
#include <string_view>

#include "ax/roles.h"

namespace ax::atspi {
namespace {

// What a role's AT-SPI name and description stand for.
enum Names : unsigned char {
  kNone = 0,
  kTitle = 1,
  kDescription = 2,
  kBoth = 3,
};

struct RoleEntry {
  AtspiRole atspi;
  std::string_view role;  // empty: "AX" and the AT-SPI name
  std::string_view subrole;
  Names names;
  // A text role whose form (area or field) follows the multi-line state.
  bool lines;
  // Never a text area, whatever its states: the caller need not ask.
  bool fixed;
};

constexpr std::array<RoleEntry, 41> kRoleTable = {{
    {ATSPI_ROLE_FRAME, role::kWindow, {}, kTitle, false, true},
    {ATSPI_ROLE_WINDOW, role::kWindow, {}, kTitle, false, true},
    {ATSPI_ROLE_DIALOG, role::kWindow, {}, kTitle, false, true},
    {ATSPI_ROLE_TEXT, role::kTextField, {}, kBoth, true, false},
    {ATSPI_ROLE_ENTRY, role::kTextField, {}, kBoth, true, false},
    {ATSPI_ROLE_PASSWORD_TEXT, role::kTextField, subrole::kSecureTextField, kBoth, false, true},
    // An editable document (a mail body, a page in design mode) is a text area.
    {ATSPI_ROLE_DOCUMENT_WEB, role::kWebArea, {}, kNone, false, false},
    {ATSPI_ROLE_LABEL, role::kStaticText, {}, kTitle, false, true},
    {ATSPI_ROLE_STATIC, role::kStaticText, {}, kTitle, false, true},
    {ATSPI_ROLE_PUSH_BUTTON, role::kButton, {}, kTitle, false, true},
    {ATSPI_ROLE_TOGGLE_BUTTON, {}, {}, kTitle, false, true},
    {ATSPI_ROLE_RADIO_BUTTON, {}, {}, kTitle, false, true},
    {ATSPI_ROLE_COMBO_BOX, role::kComboBox, {}, kTitle, false, true},
    {ATSPI_ROLE_CHECK_BOX, role::kCheckBox, {}, kTitle, false, true},
    {ATSPI_ROLE_PANEL, role::kGroup, {}, kNone, false, false},
    {ATSPI_ROLE_FILLER, role::kGroup, {}, kNone, false, false},
    {ATSPI_ROLE_SECTION, {}, {}, kNone, false, false},
    {ATSPI_ROLE_SCROLL_PANE, role::kScrollArea, {}, kNone, false, true},
    {ATSPI_ROLE_TOOL_BAR, role::kToolbar, {}, kNone, false, true},
    {ATSPI_ROLE_MENU_BAR, {}, {}, kNone, false, true},
    {ATSPI_ROLE_MENU, {}, {}, kTitle, false, true},
    {ATSPI_ROLE_MENU_ITEM, {}, {}, kTitle, false, true},
    {ATSPI_ROLE_CHECK_MENU_ITEM, {}, {}, kTitle, false, true},
    {ATSPI_ROLE_RADIO_MENU_ITEM, {}, {}, kTitle, false, true},
    {ATSPI_ROLE_POPUP_MENU, {}, {}, kNone, false, true},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, {}, {}, kNone, false, true},
    {ATSPI_ROLE_TOOL_TIP, {}, {}, kNone, false, true},
    {ATSPI_ROLE_PAGE_TAB, {}, {}, kTitle, false, true},
    {ATSPI_ROLE_PAGE_TAB_LIST, {}, {}, kNone, false, true},
    {ATSPI_ROLE_LAYERED_PANE, {}, {}, kNone, false, true},
    {ATSPI_ROLE_SPLIT_PANE, {}, {}, kNone, false, true},
    {ATSPI_ROLE_VIEWPORT, {}, {}, kNone, false, true},
    {ATSPI_ROLE_INTERNAL_FRAME, {}, {}, kNone, false, true},
    {ATSPI_ROLE_REDUNDANT_OBJECT, {}, {}, kNone, false, true},
    {ATSPI_ROLE_UNKNOWN, {}, {}, kNone, false, true},
    {ATSPI_ROLE_GLASS_PANE, {}, {}, kNone, false, true},
    {ATSPI_ROLE_ROOT_PANE, {}, {}, kNone, false, true},
    {ATSPI_ROLE_OPTION_PANE, {}, {}, kNone, false, true},
    {ATSPI_ROLE_SCROLL_BAR, {}, {}, kNone, false, true},
    {ATSPI_ROLE_SEPARATOR, {}, {}, kNone, false, true},
    {ATSPI_ROLE_STATUS_BAR, {}, {}, kTitle, false, true},
}};

// AT-SPI's names of its roles, by role value: the lower-case words of each
// role's name in the protocol ("push button" for ATSPI_ROLE_PUSH_BUTTON).
constexpr std::array<std::string_view, 131> kRoleNames = {{
    "invalid",
    "accelerator label",
    "alert",
    "animation",
    "arrow",
    "calendar",
    "canvas",
    "check box",
    "check menu item",
    "color chooser",
    "column header",
    "combo box",
    "date editor",
    "desktop icon",
    "desktop frame",
    "dial",
    "dialog",
    "directory pane",
    "drawing area",
    "file chooser",
    "filler",
    "focus traversable",
    "font chooser",
    "frame",
    "glass pane",
    "html container",
    "icon",
    "image",
    "internal frame",
    "label",
    "layered pane",
    "list",
    "list item",
    "menu",
    "menu bar",
    "menu item",
    "option pane",
    "page tab",
    "page tab list",
    "panel",
    "password text",
    "popup menu",
    "progress bar",
    "push button",
    "radio button",
    "radio menu item",
    "root pane",
    "row header",
    "scroll bar",
    "scroll pane",
    "separator",
    "slider",
    "spin button",
    "split pane",
    "status bar",
    "table",
    "table cell",
    "table column header",
    "table row header",
    "tearoff menu item",
    "terminal",
    "text",
    "toggle button",
    "tool bar",
    "tool tip",
    "tree",
    "tree table",
    "unknown",
    "viewport",
    "window",
    "extended",
    "header",
    "footer",
    "paragraph",
    "ruler",
    "application",
    "autocomplete",
    "editbar",
    "embedded",
    "entry",
    "chart",
    "caption",
    "document frame",
    "heading",
    "page",
    "section",
    "redundant object",
    "form",
    "link",
    "input method window",
    "table row",
    "tree item",
    "document spreadsheet",
    "document presentation",
    "document text",
    "document web",
    "document email",
    "comment",
    "list box",
    "grouping",
    "image map",
    "notification",
    "info bar",
    "level bar",
    "title bar",
    "block quote",
    "audio",
    "video",
    "definition",
    "article",
    "landmark",
    "log",
    "marquee",
    "math",
    "rating",
    "timer",
    "static",
    "math fraction",
    "math root",
    "subscript",
    "superscript",
    "description list",
    "description term",
    "description value",
    "footnote",
    "content deletion",
    "content insertion",
    "mark",
    "suggestion",
    "push button menu",
    "last defined",
}};
static_assert(kRoleNames.size() == ATSPI_ROLE_LAST_DEFINED + 1, "one name for every role");

const RoleEntry* find(AtspiRole role) {
  for (const RoleEntry& entry : kRoleTable) {
    if (entry.atspi == role) return &entry;
  }
  return nullptr;
}

std::string defaultName(AtspiRole role) {
  std::string_view name = roleName(role);
  return "AX" + upperCamel(std::string(name.empty() ? "unknown" : name));
}

}  // namespace

std::string_view roleName(AtspiRole role) {
  auto index = static_cast<std::size_t>(role);
  return index < kRoleNames.size() ? kRoleNames[index] : std::string_view();
}

std::string upperCamel(const std::string& roleName) {
  std::string out;
  bool startOfWord = true;
  for (char c : roleName) {
    if (c == ' ' || c == '-' || c == '_') {
      startOfWord = true;
      continue;
    }
    out += startOfWord ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    startOfWord = false;
  }
  return out;
}

AXPresentation present(AtspiRole role, const ObjectTraits& traits) {
  const RoleEntry* entry = find(role);
  AXPresentation out;
  out.role = entry && !entry->role.empty() ? std::string(entry->role) : defaultName(role);
  if (entry) out.subrole = entry->subrole;
  out.title = !entry || (entry->names & kTitle);
  out.description = !entry || (entry->names & kDescription);
  // A label's text is its value; its name repeats it, or with a control
  // inside, the control's text as well.
  if ((role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC) && traits.hasText) out.title = false;
  if (entry && entry->lines) {
    if (traits.multiLine) out.role = ax::role::kTextArea;
    return out;
  }
  if (entry && entry->fixed) return out;
  if (traits.editable && (traits.multiLine || (traits.hasText && !traits.singleLine))) {
    // A text area: its name is its label, its description its hint.
    return {std::string(ax::role::kTextArea), "", true, true};
  }
  return out;
}

bool roleDependsOnStates(AtspiRole role) {
  const RoleEntry* entry = find(role);
  return !entry || !entry->fixed;
}

bool isToggleRole(AtspiRole role) {
  return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_RADIO_BUTTON ||
         role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_CHECK_MENU_ITEM ||
         role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

bool isSecureRole(AtspiRole role) { return role == ATSPI_ROLE_PASSWORD_TEXT; }

bool isWindowRole(AtspiRole role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG;
}

bool isInlineRole(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_SUBSCRIPT:
    case ATSPI_ROLE_SUPERSCRIPT:
    case ATSPI_ROLE_MARK:
    case ATSPI_ROLE_CONTENT_DELETION:
    case ATSPI_ROLE_CONTENT_INSERTION:
    case ATSPI_ROLE_FOOTNOTE: return true;
    default: return false;
  }
}

}  // namespace ax::atspi
