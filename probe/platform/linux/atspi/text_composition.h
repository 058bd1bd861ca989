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

// The object whose text is composed.
struct TextSource {
  std::string_view text;  // as the object holds it
  // How the object is presented (roles.h: "AXTextArea", "AXStaticText"),
  // for rules that hold for one kind of object.
  std::string_view role;
  // How deep it is nested in inline children: 0 for the object read.
  int depth = 0;
};

// One child of the object, as far as the composition needs it.
struct TextChild {
  // Its AT-SPI role; unset where it was not read or could not be.
  std::optional<AtspiRole> role;
  // Its own composed text, set where the caller read it: of a child that
  // childTexts names, showing, within kMaxInlineDepth.
  std::optional<std::string> text;
};

// Which children's roles the composition needs, read in order.
enum class ChildRoles {
  kNone,
  kUntilOther,  // up to the first that is not static text (or not read)
  kEach,        // every one; one that cannot be read stays unset
  kAll,         // every one; a failure fails the composition
};

// What the composition of `source` needs to know of the object's children:
// whether their list at all (without `forChildren`, only where the text
// itself depends on them), and given their number, which roles. Their texts
// are then needed of the children childTexts names.
struct ChildNeeds {
  bool children = false;
  ChildRoles roles = ChildRoles::kNone;
};
ChildNeeds childNeeds(const TextSource& source, bool forChildren, std::size_t childCount);

// The children whose texts the composition takes in, given their roles as
// childNeeds asked: of those that stand for the embedded characters, the
// ones of an inline role, within kMaxInlineDepth. They stand for them in order: every child where
// the numbers agree, else those that are not static text (pieces of the
// object's own text); none when no match can be made (the text is then
// left as it is).
std::vector<std::size_t> childTexts(const TextSource& source, std::span<const TextChild> children);

struct ComposedText {
  std::string text;
  // The children (indices) whose text is part of `text` already: no
  // elements of their own.
  std::vector<std::size_t> inlined;
};

// The text with the inline children's texts in place of their characters;
// `children` unset where childNeeds did not ask for them. A text of
// embedded characters alone (a page, a block of paragraphs) is empty: each
// block is an element of its own and reads its own text.
ComposedText composeText(const TextSource& source,
                         std::optional<std::span<const TextChild>> children);

}  // namespace ax::atspi
