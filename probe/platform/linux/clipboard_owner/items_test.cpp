#include "clipboard_owner/items.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace ax::clipboard_owner {
namespace {

const OwnerItems kItems = {{"UTF8_STRING", "caf\xC3\xA9"},
                           {"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11)},
                           {"text/plain", ""}};

// Through a memfd, as focuscope hands the items to the owner.
TEST(ClipboardOwnerItems, RoundTripThroughAFileKeepsEveryByteAndTheOrder) {
  int fd = memfd_create("items-test", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(writeOwnerItems(fd, kItems));
  EXPECT_EQ(readOwnerItems(fd), kItems);
  close(fd);
  EXPECT_EQ(decodeOwnerItems(encodeOwnerItems({})), OwnerItems{});
}

// A damaged handover is refused whole, and a length past the end never
// makes the reader allocate it.
TEST(ClipboardOwnerItems, DamagedHandoverIsRefused) {
  const std::string good = encodeOwnerItems(kItems);
  std::string hugeLength = encodeOwnerItems({{"A", "b"}});
  std::uint64_t huge = std::uint64_t{1} << 62;
  hugeLength.replace(hugeLength.size() - 1 - sizeof huge, sizeof huge,
                     reinterpret_cast<const char*>(&huge), sizeof huge);
  const std::string cases[] = {
      "",         good.substr(0, good.size() - 1),
      good + "x", "focuscope-clipboard-items 2\n" + good.substr(28),
      hugeLength,
  };
  for (const std::string& bytes : cases) {
    EXPECT_FALSE(decodeOwnerItems(bytes)) << bytes.size();
  }
}

// Names the owner could not intern or offer, and more items than any
// snapshot holds, are refused on both sides of the handover.
TEST(ClipboardOwnerItems, UnservableItemsAreRefused) {
  OwnerItems many;
  for (std::size_t i = 0; i <= kMaxOwnerItems; ++i) many.emplace_back("t" + std::to_string(i), "x");
  const OwnerItems cases[] = {
      {{"", "data"}},
      {{"UTF8_STRING", "a"}, {"", "b"}},
      {{std::string(kMaxOwnerNameBytes + 1, 'n'), "x"}},
      {{std::string("text\0plain", 10), "x"}},
      many,
  };
  for (const OwnerItems& items : cases) {
    EXPECT_FALSE(ownerItemsAcceptable(items)) << items.size();
    EXPECT_FALSE(decodeOwnerItems(encodeOwnerItems(items))) << items.size();
    int fd = memfd_create("items-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(writeOwnerItems(fd, items));
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);
    close(fd);
  }
  many.pop_back();
  EXPECT_TRUE(ownerItemsAcceptable(many));
  EXPECT_EQ(decodeOwnerItems(encodeOwnerItems(many)), many);
}

}  // namespace
}  // namespace ax::clipboard_owner
