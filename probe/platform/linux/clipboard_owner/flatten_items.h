// The items of a restore as the one item an X or Wayland selection holds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ax/desktop.h"
#include "clipboard_owner/items.h"

namespace ax::clipboard_owner {

// Every type of `items` under the name `nameOf` gives it, in the order of
// first appearance. A selection holds one item, so where several types come
// to one name (in later items, or within one item) the first one's data
// wins and the others are left out.
OwnerItems flattenItems(const std::vector<PasteboardItem>& items,
                        const std::function<std::string(const std::string&)>& nameOf);

}  // namespace ax::clipboard_owner
