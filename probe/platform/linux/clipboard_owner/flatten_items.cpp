#include "clipboard_owner/flatten_items.h"

#include <unordered_set>

namespace ax::clipboard_owner {

OwnerItems flattenItems(const std::vector<PasteboardItem>& items,
                        const std::function<std::string(const std::string&)>& nameOf) {
  OwnerItems flat;
  std::unordered_set<std::string> seen;
  for (const PasteboardItem& item : items) {
    for (const auto& [type, data] : item.types) {
      std::string name = nameOf(type);
      if (seen.insert(name).second) flat.emplace_back(std::move(name), data);
    }
  }
  return flat;
}

}  // namespace ax::clipboard_owner
