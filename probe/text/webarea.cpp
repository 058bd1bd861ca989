#include "text/webarea.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ax/attributes.h"
#include "ax/readers.h"
#include "ax/roles.h"
#include "text/walk.h"

namespace focuscope {

std::optional<ax::Element> findPrimaryWebArea(ax::Desktop& desktop, const ax::Element& root,
                                              ax::Instant deadline, int maxDepth, int nodeCap) {
  struct Entry {
    ax::Element element;
    int depth;
  };
  std::vector<Entry> queue;
  queue.push_back({root, 0});
  std::optional<ax::Element> best;
  double bestArea = 0;
  int visited = 0;
  // The queued nodes ahead are told that their role and children are read
  // soon (kReadAhead, as in the walk); the root, read at once, is not.
  std::size_t hinted = 1;
  for (std::size_t next = 0;
       next < queue.size() && visited < nodeCap && desktop.now() < deadline;) {
    for (; hinted < queue.size() && hinted < next + kReadAhead &&
           hinted < next + static_cast<std::size_t>(nodeCap - visited);
         ++hinted) {
      if (queue[hinted].depth <= maxDepth) queue[hinted].element.expectRoleAndChildrenRead();
    }
    Entry entry = std::move(queue[next++]);  // never taken again
    ++visited;
    if (entry.depth > maxDepth) continue;
    if (ax::axRole(entry.element) == ax::role::kWebArea) {
      std::optional<ax::Rect> frame = ax::axFrame(entry.element);
      double area = frame ? frame->width * frame->height : 0;
      if (!best || area > bestArea) {
        best = entry.element;
        bestArea = area;
      }
      continue;  // embedded frames of a page are never candidates
    }
    // Nodes past the cap are never visited: none is queued (a node that
    // fans out wide would hold them all).
    for (ax::Element& child : ax::axChildren(entry.element)) {
      if (queue.size() >= static_cast<std::size_t>(std::max(nodeCap, 0))) break;
      queue.push_back({std::move(child), entry.depth + 1});
    }
  }
  return best;
}

std::optional<ax::Rect> focusedContainerFrame(const ax::Element& application) {
  std::optional<ax::Element> current = ax::focusedUIElement(application);
  if (!current) return std::nullopt;
  std::optional<ax::Rect> result = ax::axFrame(*current);
  for (int step = 0; step < 3; ++step) {
    std::optional<ax::Value> parentValue = ax::axValue(*current, ax::attr::kParent);
    if (!parentValue || !parentValue->element()) break;
    ax::Element parent = *parentValue->element();
    std::string role = ax::axRole(parent).value_or("");
    if (role == ax::role::kWindow || role == ax::role::kWebArea) break;
    if (std::optional<ax::Rect> frame = ax::axFrame(parent)) result = frame;
    current = std::move(parent);
  }
  return result;
}

}  // namespace focuscope
