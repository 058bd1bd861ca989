#include "atspi/registration.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ax::atspi {
namespace {

TEST(ChooseRegistration, TheSameApplicationInAnyOrder) {
  struct Case {
    const char* name;
    std::vector<Registration> registrations;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one", {{":1.9", 0}}, ":1.9"},
      {"windows first", {{":1.5", 0}, {":1.7", 2}}, ":1.7"},
      {"both with windows: first on the bus", {{":1.12", 1}, {":1.9", 1}}, ":1.9"},
      {"numbers, not text", {{":1.10", 0}, {":1.9", 0}}, ":1.9"},
      {"by connection before serial", {{":2.1", 1}, {":1.30", 1}}, ":1.30"},
      {"a name of another form last", {{"org.example.App", 1}, {":1.40", 1}}, ":1.40"},
  };
  for (const Case& c : cases) {
    std::vector<Registration> list = c.registrations;
    // Every order of the list gives the same choice.
    for (std::size_t turn = 0; turn < list.size(); ++turn) {
      EXPECT_EQ(list[chooseRegistration(list)].busName, c.expected) << c.name << ", turn " << turn;
      std::rotate(list.begin(), list.begin() + 1, list.end());
    }
  }
}

}  // namespace
}  // namespace ax::atspi
