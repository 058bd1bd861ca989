// The names of the accessibility attributes focuscope reads, as the platform
// spells them. Code names an attribute through these constants, never a
// literal, so that a misspelt name does not compile.
#pragma once

#include <string_view>

namespace ax::attr {

inline constexpr std::string_view kRole = "AXRole";
inline constexpr std::string_view kSubrole = "AXSubrole";
inline constexpr std::string_view kTitle = "AXTitle";
inline constexpr std::string_view kDescription = "AXDescription";
inline constexpr std::string_view kValue = "AXValue";
inline constexpr std::string_view kHelp = "AXHelp";
inline constexpr std::string_view kPosition = "AXPosition";
inline constexpr std::string_view kSize = "AXSize";
inline constexpr std::string_view kChildren = "AXChildren";
inline constexpr std::string_view kParent = "AXParent";
// 1 while the element is busy (a page still loading), else 0.
inline constexpr std::string_view kElementBusy = "AXElementBusy";
// Of an application element.
inline constexpr std::string_view kWindows = "AXWindows";
inline constexpr std::string_view kFocusedWindow = "AXFocusedWindow";
inline constexpr std::string_view kFocusedUIElement = "AXFocusedUIElement";
// Of a text element; ranges and counts in UTF-16 code units.
inline constexpr std::string_view kSelectedText = "AXSelectedText";
inline constexpr std::string_view kSelectedTextRange = "AXSelectedTextRange";
inline constexpr std::string_view kNumberOfCharacters = "AXNumberOfCharacters";
inline constexpr std::string_view kVisibleCharacterRange = "AXVisibleCharacterRange";

// Parameterised: the text of a range (the parameter, a packed range).
inline constexpr std::string_view kStringForRange = "AXStringForRange";

}  // namespace ax::attr
