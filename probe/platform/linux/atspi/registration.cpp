#include "atspi/registration.h"

#include <charconv>
#include <string_view>
#include <tuple>

namespace ax::atspi {
namespace {

// The numbers of a unique bus name ":A.B"; names of another form sort after
// every such name, among themselves by their text.
struct BusOrder {
  bool unique = false;
  unsigned long long major = 0;
  unsigned long long minor = 0;
  std::string_view text;

  bool operator<(const BusOrder& other) const {
    if (unique != other.unique) return unique;
    return std::tie(major, minor, text) < std::tie(other.major, other.minor, other.text);
  }
};

BusOrder busOrder(std::string_view name) {
  BusOrder order;
  order.text = name;
  if (name.size() < 4 || name[0] != ':') return order;
  const char* end = name.data() + name.size();
  auto [dot, majorError] = std::from_chars(name.data() + 1, end, order.major);
  if (majorError != std::errc() || dot == end || *dot != '.') return order;
  auto [last, minorError] = std::from_chars(dot + 1, end, order.minor);
  order.unique = minorError == std::errc() && last == end;
  return order;
}

}  // namespace

std::size_t chooseRegistration(const std::vector<Registration>& registrations) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < registrations.size(); ++i) {
    const Registration& candidate = registrations[i];
    const Registration& chosen = registrations[best];
    bool candidateShows = candidate.windows > 0;
    bool chosenShows = chosen.windows > 0;
    if (candidateShows != chosenShows) {
      if (candidateShows) best = i;
      continue;
    }
    if (busOrder(candidate.busName) < busOrder(chosen.busName)) best = i;
  }
  return best;
}

}  // namespace ax::atspi
