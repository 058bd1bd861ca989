// The window title as every mode reports it: cut to windowTitleLimit
// characters, never inside one.
#include "frontmost.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ax/readers.h"
#include "capture.h"
#include "platform/sim/sim_desktop.h"
#include "tables.h"
#include "text/unicode.h"
#include "watch/value_reader.h"
#include "watch/watcher.h"

namespace focuscope {
namespace {

std::unique_ptr<sim::SimDesktop> editorTitled(const std::string& title) {
  nlohmann::json world = {
      {"frontmost", "ed"},
      {"apps",
       {{{"id", "ed"},
         {"pid", 7},
         {"bundleId", "com.example.ed"},
         {"name", "Editor"},
         {"focused", "f"},
         {"windows",
          {{{"id", "w"},
            {"title", title},
            {"children", {{{"id", "f"}, {"role", "AXTextField"}, {"value", "typed"}}}}}}}}}}};
  return sim::SimDesktop::fromJson(world.dump(), sim::virtualTime());
}

TEST(WindowTitle, CutToTheLimitInEveryMode) {
  const std::size_t limit = static_cast<std::size_t>(windowTitleLimit);
  const std::string accented = "e\xCC\x81";  // one character, two code points
  struct Case {
    const char* what;
    std::string title;
    std::string reported;
  };
  const std::vector<Case> cases = {
      {"short", "Draft", "Draft"},
      {"at the limit", std::string(limit, 'a'), std::string(limit, 'a')},
      {"one past it", std::string(limit + 1, 'a'), std::string(limit, 'a')},
      {"combining marks at the cut", std::string(limit - 1, 'a') + accented + accented,
       std::string(limit - 1, 'a') + accented},
      {"two million characters", std::string(2'000'000, 'x'), std::string(limit, 'x')},
  };
  for (const Case& c : cases) {
    auto desktop = editorTitled(c.title);
    ax::Element app = applicationElement(*desktop, 7);
    std::optional<ax::Element> window = ax::frontWindow(app);
    ASSERT_TRUE(window) << c.what;
    EXPECT_EQ(windowTitle(*window), c.reported) << c.what;

    for (bool focusedOnly : {false, true}) {
      std::optional<ResultMap> result =
          captureContext(*desktop, focusedOnly, desktop->now() + kFullBudget, {});
      ASSERT_TRUE(result) << c.what;
      ASSERT_TRUE(result->get("windowTitle")) << c.what;
      EXPECT_EQ(*result->get("windowTitle"), c.reported) << c.what << " " << focusedOnly;
    }
    nlohmann::json line = nlohmann::json::parse(focusedValueLine(*desktop));
    EXPECT_EQ(line.value("windowTitle", ""), c.reported) << c.what;

    WatchStart watch = takeWatchSnapshot(*desktop);
    ASSERT_TRUE(watch.snapshot) << c.what;
    EXPECT_EQ(watch.snapshot->startupWindowTitle, c.reported) << c.what;
    // The same window, cut the same way, is still the one at start.
    EXPECT_TRUE(stillFocused(*desktop, *watch.snapshot)) << c.what;
  }
}

}  // namespace
}  // namespace focuscope
