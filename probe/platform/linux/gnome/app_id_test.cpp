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

TEST(GnomeApplicationId, ValidApplicationIds) {
  const std::string longest = "org." + std::string(251, 'a');
  struct Case {
    std::string id;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"org.example.TextEditor", true},
      {"org.example.Text-Editor_2", true},
      {"_org.example", true},
      {"a.b", true},
      {longest, true},
      {longest + "a", false},
      {"nodots", false},
      {"", false},
      {".org.example", false},
      {"org.example.", false},
      {"org..example", false},
      {"1org.example", false},
      {"org.2example", false},
      {"org.exa mple", false},
      {"org.exa/mple", false},
      {"org.caf\xc3\xa9", false},
      {":1.42", false},
  };
  for (const Case& c : cases) EXPECT_EQ(applicationIdIsValid(c.id), c.valid) << c.id;
}

}  // namespace
}  // namespace ax::atspi
