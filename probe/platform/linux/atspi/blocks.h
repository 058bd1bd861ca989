// An editable text made of blocks (paragraphs, list items) read as one text:
// the blocks' texts joined with line breaks, and the caret, the selection
// and the part on screen that each block reports of itself moved into that
// text. Pure functions over plain data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ax::atspi {

// One block as the application reports it. Offsets count code points of
// `raw`, as AT-SPI does.
struct Block {
  // The block's own text: one U+FFFC per embedded child.
  std::string raw;
  // The text in place of each U+FFFC of `raw`, in order (an inline child's
  // text, or the character itself where the child stays an object of its
  // own). Fewer entries than characters leave the rest as they are.
  std::vector<std::string> inserts;
  // The caret, or -1 where it is not in this block.
  std::int32_t caret = -1;
  // The block's part of the selection; none when start == end.
  std::int32_t selectionStart = 0;
  std::int32_t selectionEnd = 0;
  // Whether the block is on screen.
  bool showing = true;
};

// A range in UTF-16 code units.
struct UnitRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const UnitRange&) const = default;
};

struct JoinedBlocks {
  // Each block's text with its inserts in place, one line break between two
  // blocks.
  std::string text;
  // The selection from the start of its first block's part to the end of
  // its last block's part; else the caret as an empty range; absent when no
  // block reports either.
  std::optional<UnitRange> selection;
  // From the first block on screen to the end of the last one; the whole
  // text when none is.
  UnitRange visible;
};

JoinedBlocks joinBlocks(std::span<const Block> blocks);

}  // namespace ax::atspi
