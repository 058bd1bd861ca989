#include "ax/secure.h"

#include <string>

#include "ax/roles.h"
#include "text/unicode.h"

namespace ax {

bool isSecureControl(std::string_view role, std::string_view subrole) {
  std::string joined;
  joined.reserve(role.size() + 1 + subrole.size());
  joined.append(role).append(" ").append(subrole);
  std::string lower = focuscope::text::lowercase(joined);
  return lower.find("secure") != std::string::npos || lower.find("password") != std::string::npos;
}

bool canHoldSecret(std::string_view name) {
  if (name.empty() || name == role::kTextField || name == role::kTextArea ||
      name == role::kComboBox) {
    return true;
  }
  if (name == role::kStaticText) return false;
  std::string lower = focuscope::text::lowercase(name);
  for (std::string_view word : {"field", "entry", "edit", "input", "text", "combo"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace ax
