// Generated worlds for the benchmarks: one application whose front window
// holds a breadth-first filled tree of a given number of nodes.
#pragma once

#include <string>

namespace focuscope::bench {

struct WorldShape {
  int nodes = 1000;   // elements in the window's tree, the window included
  int fanOut = 6;     // children per element
  int textEvery = 1;  // every n-th element carries a short text
  std::string bundleId = "com.example.bench";
};

// The world file's JSON: application "bench" (pid 4242) in front, its window
// "w" holding the tree. Every element has a frame inside the window; the text
// elements sit in rows of eight, 20 points apart, in shuffled tree order so
// that line assembly has sorting to do.
std::string generateWorld(const WorldShape& shape);

}  // namespace focuscope::bench
