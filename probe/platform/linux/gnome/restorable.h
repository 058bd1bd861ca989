// What of a clipboard GNOME keeps after focuscope ends. Through the remote
// desktop service focuscope can own the selection only while its session is
// open, and an open session shows GNOME Shell's screen-sharing indicator; so
// a restored clipboard is handed to mutter, which keeps the UTF-8 text of the
// last owner (up to its size limit) and offers it once the owner is gone,
// under the one type "text/plain;charset=utf-8". Any other type would be
// lost, so only a clipboard of plain text can be put back whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ax/desktop.h"

namespace ax::gnome {

// The most bytes of text mutter keeps: it keeps the first 4 MiB of a longer
// text (measured on mutter 43), so a text of this size or more is cut.
inline constexpr std::size_t kMutterKeptTextLimit = std::size_t{4} << 20;

// The text to hand to mutter for `items`, when that restores them whole:
// one item of the plain-text type (valid UTF-8 without a NUL byte, after
// which mutter's text need not go on; shorter than mutter's limit)
// whose other types are all plain text too. "text/plain" and "UTF8_STRING"
// must carry the same bytes; the legacy encodings (STRING, TEXT,
// COMPOUND_TEXT, text/plain of another charset) are the owner's conversions
// of that text for X clients, which Xwayland serves from the UTF-8 type;
// the X selection's meta targets (TARGETS and the like, common/selection_targets.h)
// hold no content and are passed over.
// Absent otherwise (an image, rich text, several items, an empty list).
std::optional<std::string> restorableText(const std::vector<PasteboardItem>& items);

}  // namespace ax::gnome
