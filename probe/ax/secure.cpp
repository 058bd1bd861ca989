#include "ax/secure.h"

#include <string>

#include "text/unicode.h"

namespace ax {

bool isSecureControl(std::string_view role, std::string_view subrole) {
  std::string joined;
  joined.reserve(role.size() + 1 + subrole.size());
  joined.append(role).append(" ").append(subrole);
  std::string lower = focuscope::text::lowercase(joined);
  return lower.find("secure") != std::string::npos || lower.find("password") != std::string::npos;
}

}  // namespace ax
