#include "platform/sim/node_text.h"

#include <algorithm>
#include <cstdint>

#include "ax/attributes.h"
#include "text/unicode.h"

namespace focuscope::sim {

const std::string* textValue(const Node& node) {
  auto it = node.attrs.find(ax::attr::kValue);
  if (it == node.attrs.end()) return nullptr;
  return std::get_if<std::string>(&it->second.data);
}

std::optional<std::string> selectedPart(const Node& node) {
  const std::string* value = textValue(node);
  if (!value || !node.selectedRange) return std::nullopt;
  std::u16string units = text::toUtf16(*value);
  auto size = std::int64_t(units.size());
  std::int64_t loc = std::clamp<std::int64_t>(node.selectedRange->location, 0, size);
  std::int64_t len = std::clamp<std::int64_t>(node.selectedRange->length, 0, size - loc);
  return text::toUtf8(std::u16string_view(units).substr(std::size_t(loc), std::size_t(len)));
}

void replaceSelection(Node& node, const std::string& text) {
  const std::string* value = textValue(node);
  std::u16string units = value ? text::toUtf16(*value) : std::u16string();
  auto size = std::int64_t(units.size());
  std::int64_t loc = size;
  std::int64_t len = 0;
  if (node.selectedRange) {
    loc = std::clamp<std::int64_t>(node.selectedRange->location, 0, size);
    len = std::clamp<std::int64_t>(node.selectedRange->length, 0, size - loc);
  }
  std::u16string inserted = text::toUtf16(text);
  units.replace(std::size_t(loc), std::size_t(len), inserted);
  node.attrs[std::string(ax::attr::kValue)] = {text::toUtf8(units)};
  node.selectedRange = ax::Range{loc + std::int64_t(inserted.size()), 0};
  node.attrs[std::string(ax::attr::kSelectedTextRange)] = {*node.selectedRange};
}

}  // namespace focuscope::sim
