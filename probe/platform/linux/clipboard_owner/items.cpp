#include "clipboard_owner/items.h"

#include <errno.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "write_all.h"

namespace ax::clipboard_owner {
namespace {

constexpr std::string_view kMagic = "focuscope-clipboard-items 1\n";

// Reads exactly `size` bytes into `out`; false at an early end or an error.
using ReadExact = std::function<bool(char* out, std::size_t size)>;

bool readAll(int fd, char* out, std::size_t size) {
  while (size > 0) {
    ssize_t n = read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Sizes are checked against what is left before any allocation, so a damaged
// length cannot make the reader allocate more than the file holds.
std::optional<OwnerItems> parse(const ReadExact& readExact, std::uint64_t total) {
  std::uint64_t left = total;
  auto take = [&](char* out, std::uint64_t size) {
    if (size > left || !readExact(out, static_cast<std::size_t>(size))) return false;
    left -= size;
    return true;
  };
  auto takeCount = [&](std::uint64_t& value) {
    return take(reinterpret_cast<char*>(&value), sizeof value);
  };
  std::string magic(kMagic.size(), '\0');
  if (!take(magic.data(), magic.size()) || magic != kMagic) return std::nullopt;
  std::uint64_t count = 0;
  if (!takeCount(count) || count > kMaxOwnerItems) return std::nullopt;
  OwnerItems items;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t nameSize = 0, dataSize = 0;
    if (!takeCount(nameSize) || nameSize == 0 || nameSize > kMaxOwnerNameBytes || nameSize > left) {
      return std::nullopt;
    }
    std::string name(static_cast<std::size_t>(nameSize), '\0');
    if (!take(name.data(), nameSize) || name.find('\0') != std::string::npos ||
        !takeCount(dataSize) || dataSize > left) {
      return std::nullopt;
    }
    std::string data(static_cast<std::size_t>(dataSize), '\0');
    if (!take(data.data(), dataSize)) return std::nullopt;
    items.emplace_back(std::move(name), std::move(data));
  }
  if (left != 0) return std::nullopt;
  return items;
}

}  // namespace

bool ownerItemsAcceptable(const OwnerItems& items) {
  if (items.size() > kMaxOwnerItems) return false;
  for (const auto& [name, data] : items) {
    if (name.empty() || name.size() > kMaxOwnerNameBytes || name.find('\0') != std::string::npos) {
      return false;
    }
  }
  return true;
}

bool writeOwnerItems(int fd, const OwnerItems& items) {
  if (!ownerItemsAcceptable(items)) return false;
  auto writeCount = [&](std::uint64_t value) {
    return focuscope::writeAll(fd, {reinterpret_cast<const char*>(&value), sizeof value});
  };
  if (!focuscope::writeAll(fd, kMagic) || !writeCount(items.size())) return false;
  for (const auto& [name, data] : items) {
    if (!writeCount(name.size()) || !focuscope::writeAll(fd, name) || !writeCount(data.size()) ||
        !focuscope::writeAll(fd, data)) {
      return false;
    }
  }
  return true;
}

std::optional<OwnerItems> readOwnerItems(int fd) {
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0 || lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  return parse([fd](char* out, std::size_t size) { return readAll(fd, out, size); },
               static_cast<std::uint64_t>(end));
}

std::string encodeOwnerItems(const OwnerItems& items) {
  std::string bytes(kMagic);
  auto appendCount = [&](std::uint64_t value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  appendCount(items.size());
  for (const auto& [name, data] : items) {
    appendCount(name.size());
    bytes += name;
    appendCount(data.size());
    bytes += data;
  }
  return bytes;
}

std::optional<OwnerItems> decodeOwnerItems(const std::string& bytes) {
  std::size_t offset = 0;
  return parse(
      [&](char* out, std::size_t size) {
        std::memcpy(out, bytes.data() + offset, size);
        offset += size;
        return true;
      },
      bytes.size());
}

}  // namespace ax::clipboard_owner
