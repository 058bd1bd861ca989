// Pieces of the capture's window stage that are worth testing on their own.
#pragma once

#include <cstdint>
#include <string>

#include "tables.h"

namespace focuscope {

// "[ax-timing] bfs=..ms secondary=..ms group=..ms nodes=.. frags=.. chars=..
// softLimit=.. softLimitHit=true|false" and a line feed, durations truncated
// toward zero to whole milliseconds. Pure.
std::string timingLine(const WalkStats& stats, std::int64_t softLimit);

}  // namespace focuscope
