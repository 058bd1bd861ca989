#include "extract/browser.h"

#include <utility>
#include <vector>

#include "ax/attributes.h"
#include "ax/readers.h"
#include "ax/roles.h"
#include "ax/secure.h"
#include "text/normalize.h"
#include "text/unicode.h"

namespace focuscope {

std::optional<std::string> extractBrowserURL(ax::Desktop& desktop, const ax::Element& window,
                                             ax::Instant deadline, int maxDepth) {
  struct Entry {
    ax::Element element;
    int depth;
  };
  std::vector<Entry> queue;
  queue.push_back({window, 0});
  for (std::size_t next = 0; next < queue.size() && desktop.now() < deadline;) {
    Entry entry = std::move(queue[next++]);  // never taken again
    if (entry.depth > maxDepth) continue;
    std::string role = ax::axRole(entry.element).value_or("");
    if (role == ax::role::kWebArea) continue;  // the page's own fields stay out
    if (role == ax::role::kTextField) {
      std::optional<std::string> checked = ax::axSubroleForSecureTest(entry.element);
      // Nothing of a password field, or of a field that may be one, is read.
      if (!checked || ax::isSecureControl(role, *checked)) continue;
      const std::string& subrole = *checked;
      std::string title =
          text::lowercase(ax::axString(entry.element, ax::attr::kTitle).value_or(""));
      std::string desc =
          text::lowercase(ax::axString(entry.element, ax::attr::kDescription).value_or(""));
      if (subrole == ax::subrole::kAddressField || title.find("address") != std::string::npos ||
          desc.find("address") != std::string::npos) {
        if (std::optional<std::string> value = ax::axString(entry.element, ax::attr::kValue)) {
          if (std::optional<std::string> url = normalizeAXText(*value)) return url;
        }
      }
    }
    for (ax::Element& child : ax::axChildren(entry.element)) {
      queue.push_back({std::move(child), entry.depth + 1});
    }
  }
  return std::nullopt;
}

}  // namespace focuscope
