// Base64 (RFC 4648, with padding) for binary pasteboard data in world files
// and logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace focuscope::sim {

std::string encodeBase64(std::string_view bytes);
// Absent on characters outside the alphabet or a bad length.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace focuscope::sim
