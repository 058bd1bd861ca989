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
