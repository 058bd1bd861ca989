// The selection read the way a user would get it: the front application copies
// it on a synthesised Command-C, the copy is read from the general pasteboard,
// and what the pasteboard held before is put back.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ax/desktop.h"
#include "keys/events.h"

namespace focuscope {

// How long the copy may take to reach the pasteboard, and how often the change
// count is looked at meanwhile.
inline constexpr std::chrono::milliseconds kCopyWait{80};
inline constexpr std::chrono::milliseconds kCopyPollInterval{5};

// The key of the letter C.
inline constexpr std::uint16_t kKeyCodeC = 8;

// A copy of every item of the pasteboard, in order, each with every type it
// lists whose data could be read (in the order listed). The empty list when
// the pasteboard holds no items.
std::vector<ax::PasteboardItem> snapshotPasteboard(ax::Pasteboard& pasteboard);

// Posts Command-C: a key-down and a key-up of the letter C, each with exactly
// the Command flag, back to back and without Command key events around them.
// An event that cannot be created is not posted.
void sendCmdC(ax::Keyboard& keyboard);

// Has the front application copy its selection and returns the copied plain
// text; absent when nothing reached the pasteboard within 80 ms or the copy
// holds no plain text. The keystroke is posted only when the whole 80 ms wait
// still ends by `deadline` (else nothing is posted and the result is absent).
// When a change was seen in time the pasteboard is put back to the snapshot
// taken before the keystroke (left empty when it was empty), under a
// PendingRestore so that a hard timeout lets the restore finish; otherwise it
// is not touched. Blocks the calling thread (the capture's) for up to 80 ms
// plus the restore; writes nothing to standard error.
std::optional<std::string> clipboardSelectionFallback(ax::Desktop& desktop, ax::Instant deadline);

}  // namespace focuscope
