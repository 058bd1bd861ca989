#include "clipboard_owner/flatten_items.h"

#include <gtest/gtest.h>

namespace ax::clipboard_owner {
namespace {

// Names as the Wayland clipboard gives them: the plain-text type under its
// MIME name, every other type under its own.
std::string mimeName(const std::string& type) {
  return type == "public.utf8-plain-text" ? "text/plain;charset=utf-8" : type;
}

TEST(FlattenItems, FirstTypeOfEachNameWins) {
  struct Case {
    const char* name;
    std::vector<PasteboardItem> items;
    OwnerItems flat;
  };
  const std::vector<Case> cases = {
      {"no items", {}, {}},
      {"an item without types", {{{}}}, {}},
      {"one item, its order kept and its names mapped",
       {{{{"text/html", "<b>a</b>"}, {"public.utf8-plain-text", "a"}}}},
       {{"text/html", "<b>a</b>"}, {"text/plain;charset=utf-8", "a"}}},
      {"a later item's type of a name already taken is left out",
       {{{{"public.utf8-plain-text", "first"}}},
        {{{"public.utf8-plain-text", "second"}, {"image/png", "png"}}}},
       {{"text/plain;charset=utf-8", "first"}, {"image/png", "png"}}},
      {"two types of one item that come to one name",
       {{{{"text/plain;charset=utf-8", "mime"}, {"public.utf8-plain-text", "public"}}}},
       {{"text/plain;charset=utf-8", "mime"}}},
      {"empty data is data",
       {{{{"text/html", ""}}}, {{{"text/html", "later"}}}},
       {{"text/html", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(flattenItems(c.items, mimeName), c.flat) << c.name;
}

}  // namespace
}  // namespace ax::clipboard_owner
