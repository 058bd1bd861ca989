// The X selection protocol's meta targets: names an owner answers to describe
// or manage the selection (its list of targets, the time it was taken, several
// conversions at once, a request to keep it), never content of its own. An X
// client's clipboard offers some of them on every session: mutter lists an
// Xwayland owner's TARGETS among the selection's MIME types.
#pragma once

#include <array>
#include <string_view>

namespace ax::common {

inline constexpr std::array<std::string_view, 8> kSelectionMetaTargets = {
    "TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",
    "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "ATOM_PAIR"};

inline bool isSelectionMetaTarget(std::string_view name) {
  for (std::string_view meta : kSelectionMetaTargets) {
    if (meta == name) return true;
  }
  return false;
}

}  // namespace ax::common
