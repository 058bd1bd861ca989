#include "atspi/text_composition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ax::atspi {
namespace {

// One embedded-object character.
const std::string E(kEmbeddedObject);

TextChild link(std::string text) { return {ATSPI_ROLE_LINK, std::move(text)}; }
TextChild piece() { return {ATSPI_ROLE_STATIC, std::nullopt}; }
TextChild block() { return {ATSPI_ROLE_PARAGRAPH, std::nullopt}; }

TEST(TextComposition, ShapeCountsEmbeddedCharactersAndOwnText) {
  struct Case {
    std::string text;
    std::size_t embedded;
    bool ownText;
  } cases[] = {
      {"", 0, false},
      {" \n\t", 0, false},
      {"plain", 0, true},
      {E + E + "\n" + E, 3, false},
      {"see " + E + ".", 1, true},
      // A lone byte of the character's encoding is text of its own.
      {"\xEF\xBF", 0, true},
  };
  for (const Case& c : cases) {
    TextShape shape = shapeOf(c.text);
    EXPECT_EQ(shape.embedded, c.embedded) << c.text;
    EXPECT_EQ(shape.ownText, c.ownText) << c.text;
  }
}

// The caller reads only what the text depends on: each request avoided here
// is one the capture does not make.
TEST(TextComposition, AsksOnlyForWhatTheTextDependsOn) {
  struct Case {
    const char* what;
    std::string text;
    int depth;
    bool forChildren;
    std::size_t childCount;
    bool children;
    ChildRoles roles;
  } cases[] = {
      {"plain value", "plain", 0, false, 2, false, ChildRoles::kNone},
      {"plain, pieces for the children", "plain", 0, true, 2, true, ChildRoles::kUntilOther},
      {"blocks alone", E + E, 0, true, 2, false, ChildRoles::kNone},
      {"white space alone", "  ", 0, true, 2, false, ChildRoles::kNone},
      {"one child per character", "a " + E, 0, false, 1, true, ChildRoles::kEach},
      {"one child per character, nested too deep", "a " + E, kMaxInlineDepth, false, 1, true,
       ChildRoles::kNone},
      {"pieces beside the objects", "a " + E, 0, false, 3, true, ChildRoles::kAll},
  };
  for (const Case& c : cases) {
    ChildNeeds needs = childNeeds({c.text, "", c.depth}, c.forChildren, c.childCount);
    EXPECT_EQ(needs.children, c.children) << c.what;
    EXPECT_EQ(needs.roles, c.roles) << c.what;
  }
  const std::string text = "a " + E + " b " + E + E;
  const std::vector<TextChild> children = {link(""), piece(), block(), {}};
  EXPECT_EQ(childTexts({text, "", 0}, children), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(childTexts({text, "", kMaxInlineDepth}, children).empty());
  EXPECT_TRUE(childTexts({E + E, "", 0}, std::vector{link(""), link("")}).empty());
}

TEST(TextComposition, ComposesInlineChildrenAndTellsWhichAreNoElements) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::vector<TextChild>> children;
    std::string composed;
    std::vector<std::size_t> inlined;
  } cases[] = {
      {"plain text, children unread", "plain", std::nullopt, "plain", {}},
      {"plain text, every child a piece", "ab", std::vector{piece(), piece()}, "ab", {0, 1}},
      {"plain text, one child of another role", "ab", std::vector{piece(), block()}, "ab", {}},
      {"plain text, a role unread", "ab", std::vector{piece(), TextChild{}}, "ab", {}},
      {"blocks: each its own element", E + "\n" + E, std::vector{block(), block()}, "", {}},
      {"links in place",
       "see " + E + " and " + E + ".",
       std::vector{link("one"), link("two")},
       "see one and two.",
       {0, 1}},
      {"a block keeps its character",
       "a " + E + E,
       std::vector{link("x"), block()},
       "a x" + E,
       {0}},
      {"a link not read (hidden) keeps its character",
       "a " + E,
       std::vector{TextChild{ATSPI_ROLE_LINK, std::nullopt}},
       "a " + E,
       {}},
      {"pieces beside the objects",
       "a " + E + " b",
       std::vector{piece(), link("x"), piece()},
       "a x b",
       {0, 2, 1}},
      {"more objects than characters: left as it is",
       "a " + E,
       std::vector{link("x"), link("y")},
       "a " + E,
       {}},
      {"children unread: left as it is", "a " + E, std::nullopt, "a " + E, {}},
  };
  for (const Case& c : cases) {
    std::optional<std::span<const TextChild>> children;
    if (c.children) children = std::span<const TextChild>(*c.children);
    ComposedText out = composeText({c.text, "", 0}, children);
    EXPECT_EQ(out.text, c.composed) << c.what;
    EXPECT_EQ(out.inlined, c.inlined) << c.what;
  }
}

}  // namespace
}  // namespace ax::atspi

namespace ax::atspi {
namespace {

// A text area of paragraphs reads as one text; the same text in another
// kind of object, or nested, keeps the rule of blocks as elements.
TEST(TextComposition, TextOfBlocksJoinsItsChildrensBlocks) {
  const std::string E(kEmbeddedObject);
  const std::string blocks = E + "\n" + E + E;
  EXPECT_TRUE(isBlockText({blocks, "AXTextArea", 0}));
  EXPECT_FALSE(isBlockText({blocks, "AXTextArea", 1}));
  EXPECT_FALSE(isBlockText({blocks, "AXGroup", 0}));
  EXPECT_FALSE(isBlockText({"a " + E, "AXTextArea", 0}));
  EXPECT_FALSE(isBlockText({"", "AXTextArea", 0}));

  const TextSource area{blocks, "AXTextArea", 0};
  ChildNeeds needs = childNeeds(area, false, 3);
  EXPECT_TRUE(needs.children);
  EXPECT_EQ(needs.roles, ChildRoles::kEach);

  // A secure field and a child whose role was not read are not read.
  std::vector<TextChild> children(4);
  children[0].role = ATSPI_ROLE_PARAGRAPH;
  children[1].role = ATSPI_ROLE_PASSWORD_TEXT;
  children[3].role = ATSPI_ROLE_LIST;
  EXPECT_EQ(childTexts(area, children), (std::vector<std::size_t>{0, 3}));

  // A list gives its items' blocks in its place; the caret in its second.
  children[0].blocks = {Block{"First", {}, -1, 0, 0, true}};
  children[3].blocks = {Block{"one", {}, -1, 0, 0, true}, Block{"two", {}, 1, 0, 0, true}};
  ComposedText out = composeText(area, children);
  EXPECT_EQ(out.text, "First\none\ntwo");
  ASSERT_TRUE(out.blocks);
  EXPECT_EQ(out.blocks->selection, (UnitRange{11, 0}));
  EXPECT_EQ(out.inlined, (std::vector<std::size_t>{0, 1, 2, 3}));

  // No children read: empty, and still a text of blocks.
  out = composeText(area, std::nullopt);
  EXPECT_EQ(out.text, "");
  EXPECT_TRUE(out.blocks);
}

// A block's own inline children: each character's replacement in order, so
// that the block's offsets can be moved into the composed text.
TEST(TextComposition, TellsWhatStandsInPlaceOfEachCharacter) {
  const std::string E(kEmbeddedObject);
  std::vector<TextChild> children(2);
  children[0] = {ATSPI_ROLE_LINK, std::string("to the page")};
  children[1] = {ATSPI_ROLE_PARAGRAPH, std::nullopt};
  ComposedText out = composeText({"a " + E + " b " + E, "AXStaticText", 1}, children);
  EXPECT_EQ(out.inserts, (std::vector<std::string>{"to the page", E}));
  EXPECT_FALSE(out.blocks);
  EXPECT_TRUE(composeText({"a " + E, "", 0}, std::nullopt).inserts.empty());
}

}  // namespace
}  // namespace ax::atspi
