#include "tree_walk.h"

#include <deque>

#include "ax/readers.h"

namespace linuxbench {

std::int64_t walkTree(const ax::Element& window) {
  std::deque<ax::Element> queue = {window};
  std::int64_t count = 0;
  while (!queue.empty()) {
    ax::Element element = queue.front();
    queue.pop_front();
    ax::batchRead(element);
    ++count;
    for (ax::Element& child : ax::axChildren(element)) queue.push_back(child);
  }
  return count;
}

}  // namespace linuxbench
