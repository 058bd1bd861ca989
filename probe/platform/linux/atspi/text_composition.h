// An object's text as a reader sees it, made of plain data: the text the
// object holds, where each embedded-object character (U+FFFC) stands for a
// child object, and what is known of its children. Inline children (links
// and the like, roles.h) run in the text in place of their characters; the
// pieces of the object's own text that some toolkits also list as children
// are no elements of their own. No requests: the caller reads what
// childNeeds asks for and passes it in.
#pragma once

#include <atspi/atspi-constants.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ax::atspi {

// U+FFFC OBJECT REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view kEmbeddedObject = "\xEF\xBF\xBC";
// Inline children nested deeper than this keep their characters.
inline constexpr int kMaxInlineDepth = 3;

// What a text holds besides its characters.
struct TextShape {
  std::size_t embedded = 0;  // embedded-object characters
  bool ownText = false;      // anything but those and white space
};
TextShape shapeOf(std::string_view text);

// One child of the object, as far as the composition needs it.
struct TextChild {
  // Its AT-SPI role; unset where it was not read or could not be.
  std::optional<AtspiRole> role;
  // Its own composed text, set only where it may run inline: the caller
  // found it of an inline role, showing, within kMaxInlineDepth, and read
  // its text.
  std::optional<std::string> inlineText;
};

// Which children's roles the composition needs, read in order.
enum class ChildRoles {
  kNone,
  kUntilOther,  // up to the first that is not static text (or not read)
  kAll,         // every one; a failure fails the composition
};

// What the composition of a text of `shape` needs to know of the object's
// children: whether their list at all (without `forChildren`, only where
// the text itself depends on them), and given their number, which roles.
// The inline texts are then needed of the children embeddedChildren names.
struct ChildNeeds {
  bool children = false;
  ChildRoles roles = ChildRoles::kNone;
};
ChildNeeds childNeeds(const TextShape& shape, bool forChildren, std::size_t childCount);

// The children that stand for the embedded characters, in order: every child
// where their numbers agree, else those that are not static text (pieces of
// the object's own text); none when no match can be made (the text is then
// left as it is) or the text holds no characters of its own.
std::optional<std::vector<std::size_t>> embeddedChildren(const TextShape& shape,
                                                         std::span<const TextChild> children);

struct TextSource {
  std::string_view text;  // as the object holds it
  // The children in order; unset where childNeeds did not ask for them.
  std::optional<std::span<const TextChild>> children;
};

struct ComposedText {
  std::string text;
  // The children (indices) whose text is part of `text` already: no
  // elements of their own.
  std::vector<std::size_t> inlined;
};

// The text with the inline children's texts in place of their characters.
// A text of embedded characters alone (a page, a block of paragraphs) is
// empty: each block is an element of its own and reads its own text.
ComposedText composeText(const TextSource& source);

}  // namespace ax::atspi
