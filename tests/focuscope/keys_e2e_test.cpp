// The copy and paste keystrokes as the host sees them: standard streams, exit
// status, and what the simulated desktop logged of keys and pasteboard.
#include <gtest/gtest.h>

#include "world_run.h"

namespace {

using nlohmann::json;
using worldrun::runWorld;

const json kUserClipboard = json::parse(R"([
    {"public.utf8-plain-text":"old clip","public.rtf":"{\\rtf1 old clip}",)"
                                        R"("public.html":"<i>old<\/i>"},
    {"public.png":{"base64":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB/wD+AA=="}},
    {"com.example.private":{"base64":"AAECA/7/"}}])");

// A front application whose focused control reports no selection through the
// accessibility interface, reacting to Command-C with `copy`.
std::string world(const std::string& bundleId, const std::string& field, const json& clipboard,
                  const std::string& extra = "") {
  return R"({"frontmost":"app",)" + extra + R"("apps":[{"id":"app","pid":40,"bundleId":")" +
         bundleId +
         R"(","name":"Writer","focused":"f","windows":[{"id":"w","title":"Draft","children":[)" +
         field + R"(]}]}],"pasteboard":{"changeCount":12,"items":)" + clipboard.dump() + "}}";
}

std::string field(const std::string& role, bool settable, const std::string& copy) {
  return R"({"id":"f","role":")" + role + R"(","value":"one two three","settable":)" +
         (settable ? "true" : "false") + R"(,"attrs":{"AXSelectedText":null},"copy":)" + copy + "}";
}

TEST(ClipboardStage, ReadsTheSelectionAndPutsEveryItemBack) {
  auto run = runWorld(world("com.example.writer",
                            field("AXTextArea", true,
                                  R"({"delayMs":15,"items":[{"public.utf8-plain-text":"two  three",
                                      "public.rtf":"{\\rtf1 two three}"}]})"),
                            kUserClipboard));
  ASSERT_EQ(run.result.exitStatus, 0);
  EXPECT_EQ(json::parse(run.result.out)["selectedText"], "two three");

  auto keys = run.ops("key");
  ASSERT_EQ(keys.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(keys[i]["code"], 8);
    EXPECT_EQ(keys[i]["down"], i == 0);
    EXPECT_EQ(keys[i]["flags"], 0x100000);
    EXPECT_EQ(keys[i]["tap"], 0);
  }
  auto changes = run.ops("pasteboard");
  ASSERT_EQ(changes.size(), 3u);  // the copy, the clear, the write back
  EXPECT_EQ(changes[1]["items"], json::array());
  EXPECT_EQ(changes[2]["items"], kUserClipboard);
}

TEST(ClipboardStage, CopyWithoutPlainTextStillRestores) {
  auto run = runWorld(
      world("com.example.writer",
            field("AXTextArea", false, R"({"items":[{"public.tiff":{"base64":"TU0AKg=="}}]})"),
            kUserClipboard));
  json out = json::parse(run.result.out);
  EXPECT_FALSE(out.contains("selectedText")) << out;
  auto changes = run.ops("pasteboard");
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back()["items"], kUserClipboard);
}

TEST(ClipboardStage, EmptyPasteboardStaysEmpty) {
  auto run = runWorld(world("com.example.writer", field("AXTextField", false, R"({"items":[
      {"public.utf8-plain-text":"three"}]})"),
                            json::array()));
  EXPECT_EQ(json::parse(run.result.out)["selectedText"], "three");
  auto changes = run.ops("pasteboard");
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back()["items"], json::array());
}

TEST(ClipboardStage, LateCopyIsLeftAlone) {
  // The copy lands after the 80 ms wait: the pasteboard is not touched.
  auto run = runWorld(world("com.example.writer", field("AXTextArea", true, R"({"delayMs":200,
      "items":[{"public.utf8-plain-text":"two"}]})"),
                            kUserClipboard));
  EXPECT_EQ(run.result.exitStatus, 0);
  EXPECT_FALSE(json::parse(run.result.out).contains("selectedText"));
  EXPECT_EQ(run.ops("key").size(), 2u);
  EXPECT_TRUE(run.ops("pasteboard").empty());
}

TEST(ClipboardStage, TriedOnlyForTextLikeEditableOrListedApplications) {
  const std::string copy = R"({"items":[{"public.utf8-plain-text":"picked"}]})";
  struct Case {
    const char* name;
    std::string world;
    std::vector<std::string> args;
    bool tried;
  };
  const std::vector<Case> cases = {
      {"text-like role",
       world("com.example.writer", field("AXStaticText", false, copy), kUserClipboard),
       {},
       true},
      {"editable control",
       world("com.example.writer", field("AXButton", true, copy), kUserClipboard),
       {},
       true},
      {"listed application",
       world("notion.id", field("AXButton", false, copy), kUserClipboard),
       {},
       true},
      {"browser",
       world("com.apple.Safari", field("AXButton", false, copy), kUserClipboard),
       {},
       true},
      {"other control",
       world("com.example.writer", field("AXButton", false, copy), kUserClipboard),
       {},
       false},
      {"selection already read",
       world("com.example.writer",
             R"({"id":"f","role":"AXTextArea","value":"one two","selectedRange":[0,3],"copy":)" +
                 copy + "}",
             kUserClipboard),
       {},
       false},
      {"focused-only mode",
       world("com.example.writer", field("AXTextArea", true, copy), kUserClipboard),
       {"--focused-only"},
       false},
  };
  for (const Case& c : cases) {
    auto run = runWorld(c.world, c.args);
    ASSERT_EQ(run.result.exitStatus, 0) << c.name;
    json out = json::parse(run.result.out);
    EXPECT_EQ(run.ops("key").size(), c.tried ? 2u : 0u) << c.name;
    if (c.tried) {
      EXPECT_EQ(out["selectedText"], "picked") << c.name;
      EXPECT_EQ(run.ops("pasteboard").back()["items"], kUserClipboard) << c.name;
    } else {
      EXPECT_TRUE(run.ops("pasteboard").empty()) << c.name;
    }
  }
}

// The clipboard stage reached ever later in the capture (a slow label before
// it costs four requests of `slowMs` each), with a copy that lands 60 ms after
// the keystroke: whenever Command-C is posted, the copy is read and the user's
// items put back; once the 80 ms wait, the read of the copy and the restore's
// reserve (0.2 s in all) no longer fit before the deadline, nothing is posted
// and the pasteboard is never touched.
TEST(ClipboardStage, KeystrokeOnlyWhenTheWholeWaitFits) {
  const std::string copy = R"({"delayMs":60,"items":[{"public.utf8-plain-text":"two"}]})";
  struct Case {
    int slowMs;
    int posted;  // 1 must post, 0 must not, -1 either (near the edge)
  };
  for (const Case& c :
       std::vector<Case>{{0, 1}, {100, 1}, {150, -1}, {170, -1}, {180, -1}, {185, 0}, {200, 0}}) {
    std::string slow =
        R"({"role":"AXStaticText","value":"label","latencyMs":)" + std::to_string(c.slowMs) + "},";
    auto run = runWorld(
        world("com.example.writer", slow + field("AXTextArea", true, copy), kUserClipboard));
    ASSERT_EQ(run.result.exitStatus, 0) << c.slowMs;
    json out = json::parse(run.result.out);
    bool posted = !run.ops("key").empty();
    if (c.posted >= 0) {
      EXPECT_EQ(posted, c.posted == 1) << c.slowMs;
    }
    if (posted) {
      EXPECT_EQ(out.value("selectedText", ""), "two") << c.slowMs << " " << out;
      auto changes = run.ops("pasteboard");
      ASSERT_FALSE(changes.empty()) << c.slowMs;
      EXPECT_EQ(changes.back()["items"], kUserClipboard) << c.slowMs;
    } else {
      EXPECT_FALSE(out.contains("selectedText")) << c.slowMs;
      EXPECT_TRUE(run.ops("pasteboard").empty()) << c.slowMs;
    }
  }
}

// The hard timeout fires while the restore is still writing (the pasteboard
// takes 0.7 s per write): the ending writes "{}" at once but lets the restore
// finish before the process goes, so the user's items are back.
TEST(ClipboardStage, HardTimeoutLetsTheRestoreFinish) {
  std::string slowPasteboard = world(
      "com.example.writer",
      field("AXTextArea", true, R"({"delayMs":5,"items":[{"public.utf8-plain-text":"two"}]})"),
      kUserClipboard);
  const std::string key = R"("pasteboard":{)";
  slowPasteboard.replace(slowPasteboard.find(key), key.size(), key + R"("writeLatencyMs":700,)");
  auto run = runWorld(slowPasteboard);
  EXPECT_EQ(run.result.exitStatus, 0);
  EXPECT_EQ(run.result.out, "{}\n");
  EXPECT_TRUE(run.result.err.ends_with("[focuscope] hard timeout\n")) << run.result.err;
  EXPECT_EQ(run.ops("key").size(), 2u);
  auto changes = run.ops("pasteboard");
  ASSERT_EQ(changes.size(), 3u);  // the copy, the clear, the write back
  EXPECT_EQ(changes.back()["items"], kUserClipboard);
  // The write back ended after the hard timeout had fired (1.1 s).
  EXPECT_GT(changes.back()["t"].get<double>(), 1100);
}

const std::string kPasteWorld =
    world("com.example.writer", field("AXTextArea", true, "{}"), kUserClipboard);

TEST(Paste, PostsCommandVWithPauses) {
  auto run = runWorld(kPasteWorld, {"--paste"});
  EXPECT_EQ(run.result.exitStatus, 0);
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(run.result.err, "[focuscope] paste: posted Cmd+V\n");
  auto keys = run.ops("key");
  ASSERT_EQ(keys.size(), 4u);
  const std::vector<std::tuple<int, bool, int>> expected = {
      {55, true, 0}, {9, true, 0x100000}, {9, false, 0x100000}, {55, false, 0}};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i]["code"], std::get<0>(expected[i])) << i;
    EXPECT_EQ(keys[i]["down"], std::get<1>(expected[i])) << i;
    EXPECT_EQ(keys[i]["flags"], std::get<2>(expected[i])) << i;
    EXPECT_EQ(keys[i]["tap"], 0) << i;
    if (i > 0) {
      EXPECT_GE(keys[i]["t"].get<double>() - keys[i - 1]["t"].get<double>(), 9.5) << i;
    }
  }
  // Nothing is read from the accessibility interface, nothing is copied.
  EXPECT_TRUE(run.ops("copy").empty());
  EXPECT_TRUE(run.ops("pasteboard").empty());
}

TEST(Paste, BeatsEveryOtherOption) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--focused-only", "--paste"},
                                        {"--paste", "--focused-only"},
                                        {"--watch-focused", "--paste"},
                                        {"--read-focused-value", "--paste", "--watch-focused"},
                                        {"extra", "--paste"}}) {
    auto run = runWorld(kPasteWorld, args, "read\n");
    std::string name = args[0] + " " + args[1];
    EXPECT_EQ(run.result.exitStatus, 0) << name;
    EXPECT_EQ(run.result.out, "") << name;
    EXPECT_EQ(run.result.err, "[focuscope] paste: posted Cmd+V\n") << name;
    EXPECT_EQ(run.ops("key").size(), 4u) << name;
    EXPECT_TRUE(run.ops("copy").empty()) << name;
  }
}

TEST(Paste, EventsThatCannotBeMadeAreNotPosted) {
  // Only the V key fails: not even the Command key goes out alone.
  auto run = runWorld(world("com.example.writer", field("AXTextArea", true, "{}"), kUserClipboard,
                            R"("keyboard":{"failKeyCodes":[9]},)"),
                      {"--paste"});
  EXPECT_EQ(run.result.exitStatus, 0);
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(run.result.err, "[focuscope] paste: failed to create CGEvents\n");
  EXPECT_TRUE(run.ops("key").empty());
}

}  // namespace
