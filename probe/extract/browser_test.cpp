#include "extract/browser.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"

namespace focuscope {
namespace {

using sim::SimDesktop;

std::string nested(int levels, std::string inner) {
  for (int i = 0; i < levels; ++i) inner = R"({"role":"AXGroup","children":[)" + inner + "]}";
  return inner;
}

class ExtractBrowserURL : public ::testing::Test {
 protected:
  std::optional<std::string> url(const std::string& children,
                                 std::chrono::milliseconds budget = std::chrono::seconds(1)) {
    desktop_ = SimDesktop::fromJson(
        R"({"apps":[{"id":"a","pid":1,"windows":[{"id":"w","role":"AXWindow","children":[)" +
            children + "]}]}]}",
        sim::virtualTime());
    desktop_->enableMemoryLog();
    return extractBrowserURL(*desktop_, desktop_->element("a", "w"), desktop_->now() + budget);
  }
  std::unique_ptr<SimDesktop> desktop_;
};

TEST_F(ExtractBrowserURL, AddressFieldsAndTheirOrder) {
  struct Case {
    const char* name;
    std::string children;
    std::optional<std::string> expected;
  };
  std::vector<Case> cases = {
      {"subrole",
       R"({"role":"AXTextField","subrole":"AXAddressField","value":" https://a.example/x "})",
       "https://a.example/x"},
      {"description in capitals",
       R"({"role":"AXTextField","description":"ADDRESS and search bar","value":"b.example"})",
       "b.example"},
      {"title", R"({"role":"AXTextField","title":"Address","value":"c.example"})", "c.example"},
      {"other text field", R"({"role":"AXTextField","title":"Search","value":"d"})", std::nullopt},
      {"inside a web area never reached",
       R"({"role":"AXWebArea","children":[)"
       R"({"role":"AXTextField","title":"Address","value":"form"}]})",
       std::nullopt},
      {"empty values skipped, a later match taken",
       R"({"role":"AXTextField","subrole":"AXAddressField","value":""},
          {"role":"AXTextField","subrole":"AXAddressField","value":" \n "},
          {"role":"AXTextField","subrole":"AXAddressField","value":"later.example"})",
       "later.example"},
      {"first of two at the same depth",
       nested(1, R"({"role":"AXTextField","subrole":"AXAddressField","value":"first"})") + "," +
           nested(1, R"({"role":"AXTextField","subrole":"AXAddressField","value":"second"})"),
       "first"},
      {"shallower wins over earlier parent",
       nested(2, R"({"role":"AXTextField","subrole":"AXAddressField","value":"deep"})") + "," +
           R"({"role":"AXTextField","subrole":"AXAddressField","value":"shallow"})",
       "shallow"},
      {"field at depth 8",
       nested(7, R"({"role":"AXTextField","subrole":"AXAddressField","value":"8"})"), "8"},
      {"field at depth 9 never inspected",
       nested(8, R"({"role":"AXTextField","subrole":"AXAddressField","value":"9"})"), std::nullopt},
      {"a field not taken is expanded",
       R"({"role":"AXTextField","children":[)"
       R"({"role":"AXTextField","subrole":"AXAddressField","value":"inner"}]})",
       "inner"},
  };
  for (const Case& c : cases) EXPECT_EQ(url(c.children), c.expected) << c.name;
}

TEST_F(ExtractBrowserURL, PastDeadlineReadsNothing) {
  EXPECT_FALSE(url(R"({"role":"AXTextField","subrole":"AXAddressField","value":"x"})",
                   std::chrono::milliseconds(0)));
  EXPECT_EQ(desktop_->memoryLog(), "");
}

}  // namespace
}  // namespace focuscope
