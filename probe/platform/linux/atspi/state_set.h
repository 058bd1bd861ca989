// An object's states as AT-SPI tells them (GetState, or the application's
// cache): one bit per state number. A plain value, read and tested without
// AT-SPI's client library.
#pragma once

#include <atspi/atspi-constants.h>

#include <cstdint>

namespace ax::atspi {

class StateSet {
 public:
  StateSet() = default;
  explicit StateSet(std::uint64_t bits) : bits_(bits) {}

  bool has(AtspiStateType state) const {
    auto bit = static_cast<unsigned>(state);
    return bit < 64 && ((bits_ >> bit) & 1u) != 0;
  }

 private:
  std::uint64_t bits_ = 0;
};

}  // namespace ax::atspi
