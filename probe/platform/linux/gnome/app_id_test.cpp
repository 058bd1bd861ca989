#include "platform/linux/gnome/app_id.h"

#include <gtest/gtest.h>

namespace ax::atspi {
namespace {

bool noneInstalled(const std::string&) { return false; }
bool textEditorInstalled(const std::string& id) { return id == "org.example.TextEditor"; }

TEST(GnomeApplicationId, PicksTheApplicationIdAmongAProcesssNames) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    bool (*installed)(const std::string&);
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"one id", {"org.example.TextEditor"}, noneInstalled, "org.example.TextEditor"},
      {"further names extend the id",
       {"org.example.TextEditor.SearchProvider", "org.example.TextEditor"},
       noneInstalled,
       "org.example.TextEditor"},
      {"an installed id wins over a shorter name",
       {"org.mpris.MediaPlayer2", "org.example.TextEditor"},
       textEditorInstalled,
       "org.example.TextEditor"},
      {"among equals the first in order",
       {"org.example.b", "org.example.a"},
       noneInstalled,
       "org.example.a"},
      {"no valid id", {"nodots", "org..empty", "1org.example"}, noneInstalled, std::nullopt},
      {"nothing owned", {}, noneInstalled, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pickApplicationId(c.names, c.installed), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ax::atspi
