// The pasteboard's type names as MIME types, the names a Wayland selection
// goes by (the data-control protocol's and mutter's alike): the plain-text
// type is "text/plain;charset=utf-8", every other type its own name.
#pragma once

#include <string>

#include "ax/desktop.h"

namespace ax::common {

inline constexpr const char* kPlainTextMime = "text/plain;charset=utf-8";

// The interface's type name for a MIME type and back.
inline std::string typeForMimeType(const std::string& mimeType) {
  return mimeType == kPlainTextMime ? kPlainTextType : mimeType;
}
inline std::string mimeTypeForType(const std::string& type) {
  return type == kPlainTextType ? kPlainTextMime : type;
}

}  // namespace ax::common
