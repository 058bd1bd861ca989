#include "gnome/restorable.h"

#include <string_view>

#include "common/selection_targets.h"
#include "text/unicode.h"

namespace ax::gnome {
namespace {

// Types that carry the text's own UTF-8 bytes.
bool sameBytesType(std::string_view type) { return type == "text/plain" || type == "UTF8_STRING"; }

bool legacyTextType(std::string_view type) {
  return type == "STRING" || type == "TEXT" || type == "COMPOUND_TEXT" ||
         type.substr(0, 19) == "text/plain;charset=";
}

}  // namespace

std::optional<std::string> restorableText(const std::vector<PasteboardItem>& items) {
  if (items.size() != 1) return std::nullopt;
  const std::string* text = nullptr;
  for (const auto& [type, data] : items[0].types) {
    if (type == kPlainTextType) text = &data;
  }
  if (!text || text->size() >= kMutterKeptTextLimit || text->find('\0') != std::string::npos ||
      !focuscope::text::isValidUtf8(*text)) {
    return std::nullopt;
  }
  for (const auto& [type, data] : items[0].types) {
    // The meta targets describe an X owner's selection and hold nothing to
    // put back.
    if (type == kPlainTextType || legacyTextType(type) || common::isSelectionMetaTarget(type))
      continue;
    if (!sameBytesType(type) || data != *text) return std::nullopt;
  }
  return *text;
}

}  // namespace ax::gnome
