// The items a clipboard owner serves and how focuscope hands them over: one
// file (a memfd) written whole before the owner starts and read whole by the
// owner before it takes the selection. Shared by focuscope and the owner
// binary; knows nothing of any display server.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ax::atspi {

// A type name as the owner's transport spells it (an X target such as
// "UTF8_STRING", a MIME type on Wayland) and its bytes, in the order offered.
using OwnerItems = std::vector<std::pair<std::string, std::string>>;

// The file of the handover: a header naming the format, the number of items,
// then each item's name and bytes, every length a 64-bit count. The owner
// finds the file on this descriptor and reports on the next one that it owns
// the selection (one byte, "1").
inline constexpr int kOwnerItemsFd = 3;
inline constexpr int kOwnerReadyFd = 4;

// Writes `items` to `fd` from its current offset. False when a write fails.
bool writeOwnerItems(int fd, const OwnerItems& items);

// Reads the items of the whole file `fd` (a memfd or regular file), from its
// start. Absent when the file is not a whole
// handover (wrong header, a length past the end, trailing bytes) or a read
// fails.
std::optional<OwnerItems> readOwnerItems(int fd);

// The same, on bytes in memory (what readOwnerItems parses).
std::string encodeOwnerItems(const OwnerItems& items);
std::optional<OwnerItems> decodeOwnerItems(const std::string& bytes);

}  // namespace ax::atspi
