// The role and subrole values focuscope tells elements apart by, as the
// platform spells them (values of "AXRole" and "AXSubrole").
#pragma once

#include <string_view>

namespace ax::role {

inline constexpr std::string_view kApplication = "AXApplication";
inline constexpr std::string_view kWindow = "AXWindow";
inline constexpr std::string_view kTextArea = "AXTextArea";
inline constexpr std::string_view kTextField = "AXTextField";
inline constexpr std::string_view kComboBox = "AXComboBox";
inline constexpr std::string_view kTerminal = "AXTerminal";
inline constexpr std::string_view kStaticText = "AXStaticText";
inline constexpr std::string_view kWebArea = "AXWebArea";
inline constexpr std::string_view kGroup = "AXGroup";
inline constexpr std::string_view kScrollArea = "AXScrollArea";
inline constexpr std::string_view kButton = "AXButton";
inline constexpr std::string_view kCheckBox = "AXCheckBox";
inline constexpr std::string_view kToolbar = "AXToolbar";

}  // namespace ax::role

namespace ax::subrole {

inline constexpr std::string_view kSecureTextField = "AXSecureTextField";
inline constexpr std::string_view kAddressField = "AXAddressField";

}  // namespace ax::subrole
