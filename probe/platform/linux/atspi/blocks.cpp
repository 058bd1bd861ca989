#include "atspi/blocks.h"

#include <algorithm>
#include <utility>

#include "text/unicode.h"

namespace ax::atspi {
namespace {

constexpr char32_t kEmbedded = U'\uFFFC';

// A block's text with its inserts in place, and the UTF-16 offset in it of
// each code point offset of the raw text (one more than the code points:
// the end).
struct Composed {
  std::string text;
  std::vector<std::int64_t> units;
};

Composed compose(const Block& block) {
  Composed out;
  std::size_t at = 0;
  std::size_t inserted = 0;
  std::int64_t units = 0;
  out.units.push_back(0);
  while (at < block.raw.size()) {
    std::size_t from = at;
    char32_t c = focuscope::text::nextCodePoint(block.raw, at);
    if (c == kEmbedded && inserted < block.inserts.size()) {
      const std::string& insert = block.inserts[inserted++];
      out.text += insert;
      units += focuscope::text::utf16Length(insert);
    } else {
      if (c == kEmbedded) ++inserted;
      out.text.append(block.raw, from, at - from);
      units += c > 0xFFFF ? 2 : 1;
    }
    out.units.push_back(units);
  }
  return out;
}

// The UTF-16 offset of a code point offset, clamped to the block.
std::int64_t unitsAt(const Composed& composed, std::int32_t offset) {
  std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(std::max(offset, 0)),
                                            composed.units.size() - 1);
  return composed.units[index];
}

}  // namespace

JoinedBlocks joinBlocks(std::span<const Block> blocks) {
  JoinedBlocks out;
  std::optional<std::int64_t> caret;
  std::optional<std::int64_t> selectionStart;
  std::int64_t selectionEnd = 0;
  std::optional<std::int64_t> firstShowing;
  std::int64_t showingEnd = 0;
  std::int64_t base = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& block = blocks[i];
    if (i > 0) {
      out.text += '\n';
      ++base;
    }
    Composed composed = compose(block);
    out.text += composed.text;
    if (!caret && block.caret >= 0) caret = base + unitsAt(composed, block.caret);
    auto [from, to] = std::minmax(block.selectionStart, block.selectionEnd);
    if (from < to && to > 0) {
      if (!selectionStart) selectionStart = base + unitsAt(composed, from);
      selectionEnd = base + unitsAt(composed, to);
    }
    std::int64_t end = base + composed.units.back();
    if (block.showing) {
      if (!firstShowing) firstShowing = base;
      showingEnd = end;
    }
    base = end;
  }
  if (selectionStart) {
    out.selection = UnitRange{*selectionStart, selectionEnd - *selectionStart};
  } else if (caret) {
    out.selection = UnitRange{*caret, 0};
  }
  out.visible =
      firstShowing ? UnitRange{*firstShowing, showingEnd - *firstShowing} : UnitRange{0, base};
  return out;
}

}  // namespace ax::atspi
