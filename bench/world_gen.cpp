#include "world_gen.h"

#include <nlohmann/json.hpp>
#include <random>
#include <vector>

namespace focuscope::bench {

std::string generateWorld(const WorldShape& shape) {
  using nlohmann::json;
  const int n = std::max(1, shape.nodes);
  const int texts = (n + shape.textEvery - 1) / shape.textEvery;
  const int rows = (texts + 7) / 8;

  // Row slots of the text elements, shuffled with a fixed seed.
  std::vector<int> slots(static_cast<std::size_t>(texts));
  for (int i = 0; i < texts; ++i) slots[std::size_t(i)] = i;
  std::shuffle(slots.begin(), slots.end(), std::mt19937(42));

  std::vector<json> nodes(static_cast<std::size_t>(n));
  int textIndex = 0;
  for (int i = 0; i < n; ++i) {
    json& node = nodes[std::size_t(i)];
    if (i % shape.textEvery == 0) {
      int slot = slots[std::size_t(textIndex++)];
      node["role"] = "AXStaticText";
      node["value"] = "item " + std::to_string(i);
      node["frame"] = {(slot % 8) * 120, (slot / 8) * 20, 110, 16};
    } else {
      node["role"] = "AXGroup";
      node["frame"] = {0, 0, 960, rows * 20 + 20};
    }
  }
  nodes[0]["id"] = "w";
  nodes[0]["role"] = "AXWindow";
  nodes[0]["frame"] = {0, 0, 960, rows * 20 + 20};
  // Children attached bottom-up, so that every subtree is complete when it
  // moves into its parent; inserted at the front to keep index order.
  for (int i = n - 1; i > 0; --i) {
    json& children = nodes[std::size_t((i - 1) / shape.fanOut)]["children"];
    if (!children.is_array()) children = json::array();
    children.insert(children.begin(), std::move(nodes[std::size_t(i)]));
  }
  json world = {{"frontmost", "bench"},
                {"apps", json::array({{{"id", "bench"},
                                       {"pid", 4242},
                                       {"bundleId", shape.bundleId},
                                       {"name", "Bench"},
                                       {"windows", json::array({std::move(nodes[0])})}}})}};
  return world.dump();
}

}  // namespace focuscope::bench
