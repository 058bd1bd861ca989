#include "atspi/toolkit.h"

#include <cctype>
#include <charconv>

namespace ax::atspi {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The major version of "4.8.3"; 0 when it does not start with a number.
int majorVersion(std::string_view version) {
  int major = 0;
  auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), major);
  (void)end;
  return error == std::errc() ? major : 0;
}

}  // namespace

bool versionMatters(std::string_view name) { return equalsIgnoringCase(name, "GTK"); }

ToolkitQuirks quirksOf(std::string_view name, std::string_view version) {
  ToolkitQuirks quirks;
  if (versionMatters(name) && majorVersion(version) >= 4) {
    quirks.showingOnlyOnWindows = true;
    quirks.wholeTextNeedsEnd = true;
    quirks.noOffsetAtPoint = true;
    quirks.classNamesAsNames = true;
  }
  return quirks;
}

bool isClassName(std::string_view name) {
  static constexpr std::string_view kPrefix = "Gtk";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
  if (!std::isupper(static_cast<unsigned char>(name[kPrefix.size()]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace ax::atspi
