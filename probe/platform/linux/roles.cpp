#include "platform/linux/roles.h"

#include <array>
#include <cctype>

namespace ax::atspi {
namespace {

struct RoleEntry {
  AtspiRole atspi;
  const char* role;
  const char* subrole;
  // The role when the element is multi-line; null when it does not differ.
  const char* multiLineRole;
};

constexpr std::array<RoleEntry, 16> kRoleTable = {{
    {ATSPI_ROLE_FRAME, "AXWindow", "", nullptr},
    {ATSPI_ROLE_WINDOW, "AXWindow", "", nullptr},
    {ATSPI_ROLE_DIALOG, "AXWindow", "", nullptr},
    {ATSPI_ROLE_TEXT, "AXTextField", "", "AXTextArea"},
    {ATSPI_ROLE_ENTRY, "AXTextField", "", nullptr},
    {ATSPI_ROLE_PASSWORD_TEXT, "AXTextField", "AXSecureTextField", nullptr},
    {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea", "", nullptr},
    {ATSPI_ROLE_LABEL, "AXStaticText", "", nullptr},
    {ATSPI_ROLE_STATIC, "AXStaticText", "", nullptr},
    {ATSPI_ROLE_PUSH_BUTTON, "AXButton", "", nullptr},
    {ATSPI_ROLE_COMBO_BOX, "AXComboBox", "", nullptr},
    {ATSPI_ROLE_CHECK_BOX, "AXCheckBox", "", nullptr},
    {ATSPI_ROLE_PANEL, "AXGroup", "", nullptr},
    {ATSPI_ROLE_FILLER, "AXGroup", "", nullptr},
    {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea", "", nullptr},
    {ATSPI_ROLE_TOOL_BAR, "AXToolbar", "", nullptr},
}};

const RoleEntry* find(AtspiRole role) {
  for (const RoleEntry& entry : kRoleTable) {
    if (entry.atspi == role) return &entry;
  }
  return nullptr;
}

}  // namespace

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

AXRoleNames axRoleNames(AtspiRole role, bool multiLine) {
  if (const RoleEntry* entry = find(role)) {
    const char* name = multiLine && entry->multiLineRole ? entry->multiLineRole : entry->role;
    return {name, entry->subrole};
  }
  gchar* atspiName = atspi_role_get_name(role);
  std::string name = atspiName ? atspiName : "unknown";
  g_free(atspiName);
  return {"AX" + upperCamel(name), ""};
}

bool roleDependsOnLines(AtspiRole role) {
  const RoleEntry* entry = find(role);
  return entry && entry->multiLineRole;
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

}  // namespace ax::atspi
