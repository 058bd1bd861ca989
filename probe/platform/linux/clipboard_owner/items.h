// The items a clipboard owner serves and how focuscope hands them over: one
// file (a memfd) written whole before the owner starts and read whole by the
// owner before it takes the selection. Shared by focuscope and the owner
// binary; knows nothing of any display server.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ax::clipboard_owner {

// A type name as the owner's transport spells it (an X target such as
// "UTF8_STRING", a MIME type on Wayland) and its bytes, in the order offered.
using OwnerItems = std::vector<std::pair<std::string, std::string>>;

// The file of the handover: a header naming the format, the number of items,
// then each item's name and bytes, every length a 64-bit count. The owner
// finds the file on this descriptor and reports on the next one that it owns
// the selection (one byte, "1").
inline constexpr int kOwnerItemsFd = 3;
inline constexpr int kOwnerReadyFd = 4;

// What one handover may hold: the owner interns every name as an X atom (or
// offers it as a MIME type), so an empty name is refused, and the counts are
// capped well above what focuscope's snapshot takes (256 types, short names)
// so that a damaged or hostile file cannot make the owner spend seconds
// before it owns the selection.
inline constexpr std::size_t kMaxOwnerItems = 1024;
inline constexpr std::size_t kMaxOwnerNameBytes = 4096;

// Whether `items` can be handed over: at most kMaxOwnerItems, each name
// non-empty, at most kMaxOwnerNameBytes and without a NUL byte (X atom names
// and MIME types are C strings).
bool ownerItemsAcceptable(const OwnerItems& items);

// Writes `items` to `fd` from its current offset. False when a write fails
// or the items are not acceptable (nothing is written then).
bool writeOwnerItems(int fd, const OwnerItems& items);

// Reads the items of the whole file `fd` (a memfd or regular file), from its
// start. Absent when the file is not a whole
// handover (wrong header, a length past the end, trailing bytes), its items
// are not acceptable, or a read fails.
std::optional<OwnerItems> readOwnerItems(int fd);

// The same, on bytes in memory (what readOwnerItems parses); decoding refuses
// what readOwnerItems refuses.
std::string encodeOwnerItems(const OwnerItems& items);
std::optional<OwnerItems> decodeOwnerItems(const std::string& bytes);

}  // namespace ax::clipboard_owner
