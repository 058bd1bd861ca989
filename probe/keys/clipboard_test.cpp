#include "keys/clipboard.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/sim/sim_desktop.h"

namespace focuscope {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using sim::SimDesktop;

// An editor whose focused field reacts to Command-C with `copy`, over a
// pasteboard holding `items`.
// `pasteboard` adds members to the world's pasteboard (such as
// `"readLatencyMs":10,`), `world` to the world itself.
std::unique_ptr<SimDesktop> desktopWith(const std::string& copy, const std::string& items,
                                        const std::string& pasteboard = "",
                                        const std::string& world = "") {
  auto desktop = SimDesktop::fromJson(
      R"({)" + world + R"("frontmost":"ed","apps":[{"id":"ed","pid":3,"focused":"f",
      "windows":[{"id":"w","children":[{"id":"f","role":"AXTextArea","value":"alpha beta",
      "selectedRange":[0,5],"copy":)" +
          copy +
          R"(}]}]}],
      "pasteboard":{)" +
          pasteboard + R"("changeCount":5,"items":)" + items + "}}",
      sim::virtualTime());
  desktop->enableMemoryLog();
  return desktop;
}

std::vector<json> logOps(const SimDesktop& desktop, const std::string& op) {
  std::vector<json> out;
  std::istringstream lines(desktop.memoryLog());
  for (std::string line; std::getline(lines, line);) {
    json entry = json::parse(line);
    if (entry["op"] == op) out.push_back(entry);
  }
  return out;
}

// Items as lists of (type, data), comparable as a whole.
using Contents = std::vector<std::vector<std::pair<std::string, std::string>>>;

Contents contents(ax::Pasteboard& pasteboard) {
  Contents items;
  for (std::size_t i = 0; i < pasteboard.itemCount(); ++i) {
    items.emplace_back();
    for (const std::string& type :
         pasteboard.itemTypes(i, {}).value_or(std::vector<std::string>{})) {
      items.back().emplace_back(type, pasteboard.dataForType(i, type, {}).value_or("<unreadable>"));
    }
  }
  return items;
}

Contents contents(const std::vector<ax::PasteboardItem>& snapshot) {
  Contents items;
  for (const auto& item : snapshot) items.push_back(item.types);
  return items;
}

constexpr const char* kRichClipboard = R"([
    {"public.utf8-plain-text":"old clip","public.rtf":"{\\rtf1 old clip}",)"
                                       R"("public.html":"<b>old</b>"},
    {"public.png":{"base64":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB/wD+AA=="}},
    {"com.example.private":{"base64":"AAECA/7/"}}])";

TEST(ClipboardSelection, RestoresEveryItemAndTypeByteForByte) {
  struct Case {
    const char* name;
    std::string copy;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"plain-text copy", "{}", "alpha"},
      {"copy without plain text", R"({"items":[{"public.tiff":{"base64":"TU0AKg=="}}]})",
       std::nullopt},
      {"copy after 30 ms", R"({"delayMs":30})", "alpha"},
  };
  for (const Case& c : cases) {
    auto desktop = desktopWith(c.copy, kRichClipboard);
    Contents before = contents(desktop->pasteboard());
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(clipboardSelectionFallback(*desktop, desktop->now() + 900ms), c.expected) << c.name;
    EXPECT_EQ(contents(desktop->pasteboard()), before) << c.name;
    std::vector<json> keys = logOps(*desktop, "key");
    ASSERT_EQ(keys.size(), 2u) << c.name;
    EXPECT_EQ(keys[0], json({{"op", "key"},
                             {"code", 8},
                             {"down", true},
                             {"flags", 0x100000},
                             {"tap", 0},
                             {"t", keys[0]["t"]}}));
    EXPECT_EQ(keys[1]["down"], false);
    EXPECT_EQ(keys[1]["flags"], 0x100000);
  }
}

TEST(ClipboardSelection, EmptyPasteboardStaysEmpty) {
  auto desktop = desktopWith("{}", "[]");
  EXPECT_EQ(clipboardSelectionFallback(*desktop, desktop->now() + 900ms), "alpha");
  EXPECT_EQ(desktop->pasteboard().itemCount(), 0u);
  std::vector<json> changes = logOps(*desktop, "pasteboard");
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back()["items"], json::array());
}

TEST(ClipboardSelection, NothingCopiedLeavesThePasteboardAlone) {
  auto desktop = desktopWith("false", kRichClipboard);
  ax::Instant start = desktop->now();
  EXPECT_EQ(clipboardSelectionFallback(*desktop, start + 900ms), std::nullopt);
  EXPECT_GE(desktop->now() - start, 80ms);
  EXPECT_LT(desktop->now() - start, 90ms);
  EXPECT_EQ(logOps(*desktop, "key").size(), 2u);
  EXPECT_TRUE(logOps(*desktop, "pasteboard").empty());
  EXPECT_EQ(desktop->pasteboard().changeCount(), 5);
}

// A copy the keyboard refuses (here: it cannot make the key of the letter C)
// cannot land: the pasteboard is left alone and nothing is waited for.
TEST(ClipboardSelection, RefusedCopyIsNotWaitedFor) {
  auto desktop = desktopWith("{}", kRichClipboard, "", R"("keyboard":{"failKeyCodes":[8]},)");
  ax::Instant start = desktop->now();
  EXPECT_EQ(clipboardSelectionFallback(*desktop, start + 900ms), std::nullopt);
  EXPECT_LT(desktop->now() - start, kCopyPollInterval);
  EXPECT_TRUE(logOps(*desktop, "key").empty());
  EXPECT_TRUE(logOps(*desktop, "pasteboard").empty());
  EXPECT_EQ(desktop->pasteboard().changeCount(), 5);
}

TEST(ClipboardSelection, ReturnsSoonAfterTheCopyLands) {
  auto desktop = desktopWith(R"({"delayMs":30})", "[]");
  ax::Instant start = desktop->now();
  EXPECT_EQ(clipboardSelectionFallback(*desktop, start + 900ms), "alpha");
  EXPECT_GE(desktop->now() - start, 30ms);
  EXPECT_LE(desktop->now() - start, 35ms);
}

TEST(ClipboardSelection, LateCopyIsNotUndone) {
  auto desktop = desktopWith(R"({"delayMs":120})", kRichClipboard);
  EXPECT_EQ(clipboardSelectionFallback(*desktop, desktop->now() + 900ms), std::nullopt);
  desktop->sleepFor(100ms);
  ax::Pasteboard& pasteboard = desktop->pasteboard();
  EXPECT_EQ(pasteboard.changeCount(), 6);
  EXPECT_EQ(contents(pasteboard), (Contents{{{ax::kPlainTextType, "alpha"}}}));
}

TEST(ClipboardSelection, KeystrokeOnlyWhenTheWaitReadAndRestoreFit) {
  // A copy landing 60 ms after the keystroke: with the whole 80 ms wait, the
  // read of the copy and the restore's reserve before the deadline it is
  // read and undone; with less (or none) left, nothing is posted and the
  // pasteboard is never touched.
  const std::chrono::milliseconds needed = kCopyWait + kCopyReadReserve + kRestoreReserve;
  struct Case {
    std::chrono::milliseconds left;
    bool posted;
  };
  for (const Case& c : {Case{-1ms, false}, Case{0ms, false}, Case{80ms, false}, Case{needed, false},
                        Case{needed + 1ms, true}, Case{900ms, true}}) {
    auto desktop = desktopWith(R"({"delayMs":60})", kRichClipboard);
    Contents before = contents(desktop->pasteboard());
    ax::Instant start = desktop->now();
    std::optional<std::string> copied = clipboardSelectionFallback(*desktop, start + c.left);
    EXPECT_EQ(logOps(*desktop, "key").size(), c.posted ? 2u : 0u) << c.left.count();
    EXPECT_EQ(copied, c.posted ? std::optional<std::string>("alpha") : std::nullopt)
        << c.left.count();
    EXPECT_LE(desktop->now(), std::max(start, start + c.left)) << c.left.count();
    desktop->sleepFor(200ms);  // anything still on its way has landed
    EXPECT_EQ(contents(desktop->pasteboard()), before) << c.left.count();
    if (!c.posted) {
      EXPECT_TRUE(logOps(*desktop, "pasteboard").empty()) << c.left.count();
    }
  }
}

// Owners that cannot give the whole clipboard in time, or a clipboard that
// could not be put back: no keystroke, the user's clipboard untouched, and
// the capture's deadline kept.
TEST(ClipboardSelection, NoKeystrokeWithoutASureRestore) {
  std::string manyTypes = "[{";
  for (int i = 0; i < 300; ++i) {
    manyTypes += (i ? ",\"t" : "\"t") + std::to_string(i) + "\":\"x\"";
  }
  manyTypes += "}]";
  struct Case {
    const char* name;
    std::string pasteboard;
    std::string items;
  };
  const std::vector<Case> cases = {
      {"slow owner (300 ms a type)", R"("readLatencyMs":300,)", kRichClipboard},
      {"hung owner", R"("readLatencyMs":1e9,)", kRichClipboard},
      {"owner that cannot list its types", R"("typesUnreadable":true,)", kRichClipboard},
      {"a listed type that cannot be read", R"("unreadableTypes":["public.rtf"],)", kRichClipboard},
      {"300 types in one item", "", manyTypes},
      {"platform that cannot take items back", R"("restorable":false,)", kRichClipboard},
  };
  for (const Case& c : cases) {
    auto desktop = desktopWith("{}", c.items, c.pasteboard);
    ax::Instant start = desktop->now();
    EXPECT_EQ(clipboardSelectionFallback(*desktop, start + 900ms), std::nullopt) << c.name;
    EXPECT_TRUE(logOps(*desktop, "key").empty()) << c.name;
    EXPECT_TRUE(logOps(*desktop, "pasteboard").empty()) << c.name;
    EXPECT_EQ(desktop->pasteboard().changeCount(), 5) << c.name;
    // The snapshot stops where the keystroke would have had to be posted.
    EXPECT_LE(desktop->now() - start, 900ms - kCopyWait - kCopyReadReserve - kRestoreReserve)
        << c.name;
  }
}

TEST(ClipboardSelection, SlowButTimelyOwnerIsRestoredWhole) {
  // 20 ms a read: five reads of the snapshot and the copy's read fit.
  auto desktop = desktopWith("{}", kRichClipboard, R"("readLatencyMs":20,)");
  EXPECT_EQ(clipboardSelectionFallback(*desktop, desktop->now() + 900ms), "alpha");
  EXPECT_EQ(logOps(*desktop, "pasteboard").back()["items"], json::parse(kRichClipboard));
}

TEST(ClipboardSelection, EmptyClipboardNeedsNoRestoreHelper) {
  // Nothing to put back: clearing is the whole restore.
  auto desktop = desktopWith("{}", "[]", R"("restorable":false,)");
  EXPECT_EQ(clipboardSelectionFallback(*desktop, desktop->now() + 900ms), "alpha");
  EXPECT_EQ(desktop->pasteboard().itemCount(), 0u);
}

TEST(ClipboardSelection, SnapshotLimits) {
  // Small limits stand for the real ones (hundreds of types, 64 MiB a type).
  SnapshotLimits limits{2, 8, 12, 16};
  struct Case {
    const char* name;
    std::string items;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"within every limit", R"([{"a":"12345678","b":"1234"}])", true},
      {"a type over its bytes", R"([{"a":"123456789"}])", false},
      {"over the total", R"([{"a":"12345678"},{"b":"12345"}])", false},
      {"too many types", R"([{"a":"1","b":"2","c":"3"}])", false},
      {"a type name too long", R"([{"a-very-long-type-name":"1"}])", false},
      {"an empty type name", R"([{"":"1"}])", false},
  };
  for (const Case& c : cases) {
    auto desktop = desktopWith("{}", c.items);
    auto snapshot = snapshotPasteboard(*desktop, desktop->now() + 1s, limits);
    EXPECT_EQ(snapshot.has_value(), c.complete) << c.name;
  }
}

TEST(ClipboardSelection, SnapshotCopiesBinaryDataWhole) {
  auto desktop = desktopWith("{}", kRichClipboard);
  std::vector<ax::PasteboardItem> snapshot =
      snapshotPasteboard(*desktop, desktop->now() + 1s).value();
  EXPECT_EQ(contents(snapshot), contents(desktop->pasteboard()));
  EXPECT_EQ(snapshot[2].types.at(0).second, std::string("\x00\x01\x02\x03\xfe\xff", 6));
}

}  // namespace
}  // namespace focuscope
