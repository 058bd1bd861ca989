// Seeded generator of awkward simulated desktops for the soak test: hung and
// slow applications, vanished elements, failing batch and attribute reads, huge
// trees, odd ranges and frames, awkward Unicode and text that is not UTF-8,
// secure fields holding a secret, copy reactions and a pasteboard worth
// restoring. The same seed always gives the same world (only the engine's raw
// output is used, never a library distribution).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace soak {

struct SoakWorld {
  nlohmann::json world;              // the world file's content
  std::vector<std::string> secrets;  // the values of its secure fields
};

SoakWorld generateWorld(std::uint64_t seed);

}  // namespace soak
