#include "atspi/blocks.h"

#include <gtest/gtest.h>

namespace ax::atspi {
namespace {

const std::string kEmbedded = "\xEF\xBF\xBC";
const std::string kEmoji = "\xF0\x9F\x98\x80";  // one code point, two UTF-16 units

Block block(std::string raw, std::int32_t caret = -1, std::int32_t from = 0, std::int32_t to = 0,
            std::vector<std::string> inserts = {}, bool showing = true) {
  return Block{std::move(raw), std::move(inserts), caret, from, to, showing};
}

struct Case {
  const char* name;
  std::vector<Block> blocks;
  std::string text;
  std::optional<UnitRange> selection;
  UnitRange visible;
};

TEST(JoinBlocks, JoinsTextsAndMovesCaretSelectionAndScreenIntoTheJoinedText) {
  const std::vector<Case> cases = {
      {"caret in the second of three paragraphs",
       {block("First one"), block("Second one", 7), block("Third")},
       "First one\nSecond one\nThird",
       UnitRange{17, 0},
       {0, 26}},
      {"a selection over two paragraphs: the start of the first part to the end of the last "
       "(the caret the application reports beside it does not count)",
       {block("First one", -1, 6, 9), block("Second one", 6, 0, 6), block("Third")},
       "First one\nSecond one\nThird",
       UnitRange{6, 10},
       {0, 26}},
      {"a selection given backwards", {block("Only", 1, 3, 1)}, "Only", UnitRange{1, 2}, {0, 4}},
      {"neither caret nor selection anywhere",
       {block("a"), block("b")},
       "a\nb",
       std::nullopt,
       {0, 3}},
      {"the caret at the end of the last block, and a caret past the end clamped to it",
       {block("ab"), block("cd", 99)},
       "ab\ncd",
       UnitRange{5, 0},
       {0, 5}},
      {"an empty paragraph keeps its line",
       {block("ab"), block("", 0), block("cd")},
       "ab\n\ncd",
       UnitRange{3, 0},
       {0, 6}},
      {"offsets count code points in a block and UTF-16 units in the joined text",
       {block(kEmoji + "x"), block(kEmoji + "y", 2)},
       kEmoji + "x\n" + kEmoji + "y",
       UnitRange{7, 0},
       {0, 7}},
      {"an inline child's text in place of its character; the caret after it moves by its "
       "length",
       {block("a link" + kEmbedded + " here", 8, 0, 0, {"[to the page]"})},
       "a link[to the page] here",
       UnitRange{20, 0},
       {0, 24}},
      {"a child that stays an object keeps its character; characters without an insert stay",
       {block(kEmbedded + "x" + kEmbedded, 3, 0, 0, {kEmbedded})},
       kEmbedded + "x" + kEmbedded,
       UnitRange{3, 0},
       {0, 3}},
      {"only the blocks on screen are visible",
       {block("off", -1, 0, 0, {}, false), block("on", 1), block("on2"),
        block("off2", -1, 0, 0, {}, false)},
       "off\non\non2\noff2",
       UnitRange{5, 0},
       {4, 6}},
      {"no block on screen: the whole text",
       {block("ab", -1, 0, 0, {}, false), block("c", -1, 0, 0, {}, false)},
       "ab\nc",
       std::nullopt,
       {0, 4}},
      {"no blocks", {}, "", std::nullopt, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JoinedBlocks joined = joinBlocks(c.blocks);
    EXPECT_EQ(joined.text, c.text);
    EXPECT_EQ(joined.selection, c.selection);
    EXPECT_EQ(joined.visible, c.visible);
  }
}

}  // namespace
}  // namespace ax::atspi
