// The selection read the way a user would get it: the front application copies
// it on a synthesised Command-C, the copy is read from the general pasteboard,
// and what the pasteboard held before is put back. The keystroke is sent only
// when that restore is sure; otherwise the pasteboard is never touched.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ax/desktop.h"

namespace focuscope {

// How long the copy may take to reach the pasteboard, and how often the change
// count is looked at meanwhile.
inline constexpr std::chrono::milliseconds kCopyWait{80};
inline constexpr std::chrono::milliseconds kCopyPollInterval{5};
// Kept free before the deadline after the wait: for reading the copied text,
// then for the restore (clearing the pasteboard and handing the snapshot to
// whoever keeps it; on Linux starting the clipboard owner, which reports that
// it owns the selection within a few milliseconds). Whatever is left of the
// read's share goes to the restore.
inline constexpr std::chrono::milliseconds kCopyReadReserve{20};
inline constexpr std::chrono::milliseconds kRestoreReserve{100};

// What a snapshot takes in at most. An item listing more types, a type with
// more bytes, a name longer than the owner hand-over takes, or more bytes in
// all, make the snapshot incomplete: the user's clipboard is then left alone
// rather than half restored. 64 MiB holds what users copy (a 4K screenshot
// uncompressed is 33 MB); the snapshot is held several times over (the copy
// handed to the clipboard owner, the owner's own), so the total is bounded
// too.
struct SnapshotLimits {
  std::size_t maxTypesPerItem = 256;
  std::size_t maxBytesPerType = std::size_t{64} << 20;
  std::size_t maxTotalBytes = std::size_t{128} << 20;
  std::size_t maxTypeNameBytes = 1024;
};
inline constexpr SnapshotLimits kSnapshotLimits{};

// A copy of every item of the desktop's pasteboard, in order, each with every
// type it lists (in the order listed) and that type's data, whole. The empty
// list when the pasteboard holds no items. Absent when the snapshot is not
// complete: the owner cannot list an item's types, a listed type cannot be
// read, a limit is passed, or the desktop's clock reaches `until` before the
// last read is done (no read runs past it).
std::optional<std::vector<ax::PasteboardItem>> snapshotPasteboard(
    ax::Desktop& desktop, ax::Instant until, const SnapshotLimits& limits = kSnapshotLimits);

// Puts `snapshot` back as the pasteboard's whole content: the pasteboard is
// cleared, then the snapshot's items written (none when it was empty). The
// caller holds a PendingRestore from its change of the pasteboard on.
void restorePasteboard(ax::Pasteboard& pasteboard, const std::vector<ax::PasteboardItem>& snapshot);

// Sends the copy shortcut, its key events back to back, and tells whether it
// went out.
ax::ShortcutResult sendCmdC(ax::Keyboard& keyboard);

// Has the front application copy its selection and returns the copied plain
// text; absent when nothing reached the pasteboard within 80 ms or the copy
// holds no plain text, or at once when the keyboard did not send the copy
// (refused or late: nothing can land). The keystroke is posted only when the restore is sure:
// the snapshot of the pasteboard is complete (taken after the time check and
// by the time the keystroke would be posted at the latest), no other client
// changed the pasteboard while it was taken, the pasteboard can take the
// snapshot back (canRestore, unless it was empty), and the whole 80 ms wait,
// the read of the copy and the restore's reserve still fit before `deadline`.
// Otherwise nothing is posted, the pasteboard is not written, and the result
// is absent. When a change was seen in time the pasteboard is put back to the
// snapshot (left empty when it was empty), under a PendingRestore so that an
// ending meanwhile (the hard timeout, a signal) lets the restore finish; a
// change seen later is not touched. Blocks the calling thread (the capture's)
// until at most the deadline's restore reserve plus the restore; writes
// nothing to standard error.
std::optional<std::string> clipboardSelectionFallback(ax::Desktop& desktop, ax::Instant deadline);

}  // namespace focuscope
