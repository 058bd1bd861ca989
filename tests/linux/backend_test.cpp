// The backend itself, in this process, against the project's GTK window: what
// the core relies on of elements, text offsets, the clipboard and keys.
#include <thread>

#include <algorithm>

#include "atspi/app_cache.h"
#include "atspi/errors.h"
#include "ax/desktop.h"
#include "ax/readers.h"
#include "capture.h"
#include "desktop_test.h"

namespace linuxtest {
namespace {

class BackendTest : public LinuxDesktopTest {
 protected:
  void SetUp() override {
    LinuxDesktopTest::SetUp();
    if (IsSkipped()) return;
    exportSessionEnv();
    if (!shared) shared = ax::makeDesktop();
    desktop = shared.get();
  }
  // The desktop lets go of the X server before the session ends.
  static void TearDownTestSuite() { shared.reset(); }

  static inline std::unique_ptr<ax::Desktop> shared;

  ax::Element focused() {
    std::optional<ax::RunningApp> app = desktop->frontmostApplication();
    EXPECT_TRUE(app);
    ax::Element element = desktop->application(app ? app->pid : 0);
    element.setMessagingTimeout(0.3f);
    std::optional<ax::Element> f = ax::focusedUIElement(element);
    EXPECT_TRUE(f);
    return f ? *f : element;
  }

  // Waits for the clipboard's change count to pass `count`.
  bool changedSince(std::int64_t count) {
    for (int i = 0; i < 100; ++i) {
      if (desktop->pasteboard().changeCount() > count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  ax::ShortcutResult send(ax::Shortcut shortcut) {
    return desktop->keyboard().send(shortcut, std::chrono::milliseconds(10));
  }

  ax::Desktop* desktop = nullptr;
  bool labelsWindowOpen = false;
};

// Text offsets are UTF-16 code units above the backend: an emoji counts two.
TEST_F(BackendTest, TextRangesCountUtf16CodeUnits) {
  DesktopSession::command(
      "set entry ab\xF0\x9F\x98\x80"
      "cd");
  DesktopSession::command("select entry 2 4");  // the emoji and "c", in code points
  ax::Element entry = focused();
  std::optional<ax::Range> range = ax::axTextRange(entry, "AXSelectedTextRange");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->location, 2);
  EXPECT_EQ(range->length, 3);
  EXPECT_EQ(ax::axString(entry, "AXSelectedText"),
            "\xF0\x9F\x98\x80"
            "c");
  ax::Reply count = entry.copy("AXNumberOfCharacters");
  ASSERT_TRUE(count.value && count.value->number());
  EXPECT_EQ(*count.value->number(), 6);
  ax::Reply slice = entry.copyParameterized("AXStringForRange", ax::Value(ax::Range{4, 2}));
  ASSERT_TRUE(slice.value && slice.value->text());
  EXPECT_EQ(*slice.value->text(), "cd");
  EXPECT_EQ(entry.copyParameterized("AXStringForRange", ax::Value(ax::Range{5, 9})).error,
            ax::kIllegalArgument);
  DesktopSession::command("set entry a new user");
}

TEST_F(BackendTest, AttributesOfTheWindowAndItsControls) {
  DesktopSession::command("focus text");
  ax::Element view = focused();
  EXPECT_EQ(ax::axRole(view), "AXTextArea");
  EXPECT_EQ(ax::axString(view, "AXValue"), "First line of notes\nSecond line here\nThird line");
  std::optional<ax::Rect> frame = ax::axFrame(view);
  ASSERT_TRUE(frame);
  EXPECT_GT(frame->width, 100);
  // The whole text is on screen.
  std::optional<ax::Range> visible = ax::axTextRange(view, "AXVisibleCharacterRange");
  ASSERT_TRUE(visible);
  EXPECT_EQ(visible->location, 0);
  EXPECT_EQ(visible->length, 47);
  std::optional<ax::BatchAttrs> batch = ax::batchRead(view);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->role, "AXTextArea");
  EXPECT_EQ(batch->value, "First line of notes\nSecond line here\nThird line");
  EXPECT_TRUE(batch->frame);

  std::optional<ax::RunningApp> app = desktop->frontmostApplication();
  ASSERT_TRUE(app);
  std::optional<ax::Element> window = ax::frontWindow(desktop->application(app->pid));
  ASSERT_TRUE(window);
  EXPECT_EQ(ax::axRole(*window), "AXWindow");
  // The window's frame and its controls' frames are in one space (on
  // Wayland both are relative to the window): the text view lies inside.
  std::optional<ax::Rect> windowFrame = ax::axFrame(*window);
  ASSERT_TRUE(windowFrame);
  EXPECT_GE(frame->x, windowFrame->x);
  EXPECT_GE(frame->y, windowFrame->y);
  EXPECT_LE(frame->x + frame->width, windowFrame->x + windowFrame->width);
  EXPECT_LE(frame->y + frame->height, windowFrame->y + windowFrame->height);
  // Every label of the window is reachable through the children.
  std::vector<std::string> labels;
  std::vector<ax::Element> queue = {*window};
  while (!queue.empty()) {
    ax::Element e = queue.back();
    queue.pop_back();
    if (ax::axRole(e) == "AXStaticText") labels.push_back(ax::axString(e, "AXValue").value_or(""));
    for (ax::Element& child : ax::axChildren(e)) queue.push_back(child);
  }
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"Name:", "Notes:", "Password:"}));
}

// The secure field's text reads as empty whatever the toolkit reports, in
// every attribute that carries text: not even its length shows.
TEST_F(BackendTest, SecureFieldTextReadsAsEmpty) {
  DesktopSession::command("select password 0 5");
  ax::Element field = focused();
  EXPECT_EQ(ax::axString(field, "AXSubrole"), "AXSecureTextField");
  EXPECT_EQ(ax::axString(field, "AXValue"), "");
  EXPECT_EQ(ax::axString(field, "AXSelectedText"), "");
  ax::Reply chars = field.copy("AXNumberOfCharacters");
  ASSERT_TRUE(chars.value && chars.value->number());
  EXPECT_EQ(*chars.value->number(), 0);
  // No range reaches into the text.
  ax::Reply slice = field.copyParameterized("AXStringForRange", ax::Value(ax::Range{0, 7}));
  EXPECT_FALSE(slice.value && slice.value->text() && !slice.value->text()->empty());
  DesktopSession::command("focus text");
}

// A copy keystroke raises the change count and puts the selection on the
// clipboard; writing the old items back restores them for other clients,
// after this process has let go.
TEST_F(BackendTest, CopyThroughTheClipboardAndRestore) {
  ax::Pasteboard& board = desktop->pasteboard();
  ASSERT_TRUE(board.writeItems({ax::PasteboardItem{
      {{ax::kPlainTextType, "the user's clip"}, {"text/html", "<b>the user's clip</b>"}}}}));
  EXPECT_EQ(board.stringForType(ax::kPlainTextType, {}), "the user's clip");
  std::vector<ax::PasteboardItem> snapshot;
  for (std::size_t i = 0; i < board.itemCount(); ++i) {
    ax::PasteboardItem item;
    for (const std::string& type : board.itemTypes(i, {}).value_or(std::vector<std::string>{})) {
      if (auto data = board.dataForType(i, type, {})) item.types.emplace_back(type, *data);
    }
    snapshot.push_back(item);
  }
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0].types.size(), 2u);

  DesktopSession::command("select text 6 10");
  std::int64_t before = board.changeCount();
  ASSERT_EQ(send(ax::Shortcut::kCopy), ax::ShortcutResult::kSent);
  ASSERT_TRUE(changedSince(before));
  EXPECT_EQ(board.stringForType(ax::kPlainTextType, {}), "line");

  board.clearContents();
  ASSERT_TRUE(board.writeItems(snapshot));
  EXPECT_EQ(DesktopSession::clipboardData(DesktopSession::kind().plainTextType), "the user's clip");
  EXPECT_EQ(DesktopSession::clipboardData("text/html"), "<b>the user's clip</b>");
  DesktopSession::command("select text 0 0");
}

TEST_F(BackendTest, PasteKeysReachTheFocusedTextView) {
  ASSERT_TRUE(
      desktop->pasteboard().writeItems({ax::PasteboardItem{{{ax::kPlainTextType, "PASTED"}}}}));
  DesktopSession::command("set text start");
  DesktopSession::command("select text 5 5");
  ASSERT_EQ(send(ax::Shortcut::kPaste), ax::ShortcutResult::kSent);
  std::optional<std::string> value;
  for (int i = 0; i < 100 && value != "startPASTED"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    value = ax::axString(focused(), "AXValue");
  }
  EXPECT_EQ(value, "startPASTED");
  DesktopSession::command("set text First line of notes\\nSecond line here\\nThird line");
}

// The capture read through the application's cache is the capture read
// object by object: the same keys and texts, on the window's controls and on
// a window of a few hundred labels, with far fewer requests. In this process
// with a long deadline, so that neither path is cut short. (GTK's cache holds
// the objects that existed when a listener came, or that were made while one
// listens: the labels' window is opened while the listener runs.)
TEST_F(BackendTest, CachedCaptureEqualsTheCaptureObjectByObject) {
  struct Case {
    bool labelsWindow;
    const char* command;
  };
  // Each case leaves a selection or focuses a control without text, so that
  // no clipboard stage runs.
  const Case cases[] = {{false, "select text 6 10"},    {false, "select entry 2 5"},
                        {false, "select password 0 8"}, {false, "focus check"},
                        {true, "select text 6 10"},     {true, "focus button"}};
  auto capture = [&](bool cache, std::int64_t& requests) {
    ax::atspi::setCacheEnabled(cache);
    std::int64_t before = ax::atspi::requestCount();
    std::optional<focuscope::ResultMap> result =
        focuscope::captureContext(*desktop, false, desktop->now() + std::chrono::seconds(30), {});
    requests = ax::atspi::requestCount() - before;
    nlohmann::json object = nlohmann::json::object();
    if (result) {
      for (const auto& [key, value] : result->entries()) object[key] = value;
    }
    return object;
  };
  const bool enabled = ax::atspi::cacheEnabled();
  for (const Case& c : cases) {
    if (c.labelsWindow && !labelsWindowOpen) {
      DesktopSession::openOtherWindow("--labels 300");
      labelsWindowOpen = true;
    }
    if (c.labelsWindow) {
      DesktopSession::commandOther(c.command);
    } else {
      DesktopSession::command(c.command);
    }
    // The window applies a command a moment after it is written, and the
    // focus reaches AT-SPI later still: a pair of captures taken while the
    // desktop was still moving is taken again (at most five times).
    std::int64_t liveRequests = 0;
    std::int64_t cachedRequests = 0;
    nlohmann::json live;
    nlohmann::json cached;
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      live = capture(false, liveRequests);
      cached = capture(true, cachedRequests);
      if (cached == live && live.contains("focusedRole")) break;
    }
    SCOPED_TRACE(std::string(c.labelsWindow ? "300 labels, " : "controls, ") + c.command);
    EXPECT_TRUE(live.contains("axText")) << live.dump();
    EXPECT_EQ(cached, live);
    // The window's objects come from one reply instead of requests of their
    // own. Object by object, the children of an object come in one request
    // too (and each object's states once a capture), so on the window of a
    // dozen controls the cache saves a third; on the labels' window, half.
    if (c.labelsWindow) {
      EXPECT_LT(cachedRequests * 2, liveRequests);
    } else {
      EXPECT_LT(cachedRequests * 3, liveRequests * 2);
    }
  }
  DesktopSession::closeOtherWindow();
  ax::atspi::setCacheEnabled(enabled);
  DesktopSession::command("focus text");
}

// A process with two applications on the AT-SPI desktop, a bare one listed
// first and the toolkit's with the window, is named after the one with the
// window on every lookup.
TEST_F(BackendTest, OneNameForAProcessWithTwoApplications) {
  DesktopSession::openOtherWindow(
      "--prgname focuscope-two-apps --second-registration org.focuscope.Bare");
  auto name = [&]() -> std::string {
    std::optional<ax::RunningApp> app = desktop->frontmostApplication();
    return app && app->localizedName ? *app->localizedName : "";
  };
  // The toolkit registers its application a moment after the window opens.
  std::string first;
  for (int attempt = 0; attempt < 100 && first != "focuscope-two-apps"; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first = name();
  }
  EXPECT_EQ(first, "focuscope-two-apps");
  for (int run = 0; run < 5; ++run) EXPECT_EQ(name(), first) << "lookup " << run;
  DesktopSession::closeOtherWindow();
}

// A window opened while no assistive technology listens offers no cache: its
// tree reads the same with the cache allowed as with it turned off.
TEST_F(BackendTest, ApplicationWithoutCacheIsReadObjectByObject) {
  const bool enabled = ax::atspi::cacheEnabled();
  DesktopSession::stopListener();
  DesktopSession::openOtherWindow();
  auto describe = [&](bool cache) {
    ax::atspi::setCacheEnabled(cache);
    std::vector<std::string> lines;
    std::optional<ax::RunningApp> app = desktop->frontmostApplication();
    if (!app) return lines;
    std::optional<ax::Element> window = ax::frontWindow(desktop->application(app->pid));
    if (!window) return lines;
    std::vector<ax::Element> queue = {*window};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      std::optional<ax::BatchAttrs> b = ax::batchRead(queue[i]);
      std::string line = "?";
      if (b) {
        line = b->role + "|" + b->title + "|" + b->desc + "|" + b->value;
        if (b->frame) line += "|" + std::to_string(b->frame->x) + "," + std::to_string(b->frame->y);
      }
      lines.push_back(line);
      for (ax::Element& child : ax::axChildren(queue[i])) queue.push_back(child);
    }
    return lines;
  };
  std::vector<std::string> live = describe(false);
  std::vector<std::string> cached = describe(true);
  DesktopSession::closeOtherWindow();
  DesktopSession::startListener();
  ax::atspi::setCacheEnabled(enabled);
  ASSERT_GT(live.size(), 10u);
  EXPECT_EQ(cached, live);
}

TEST_F(BackendTest, RequestsAreCounted) {
  std::int64_t before = ax::atspi::requestCount();
  ax::axRole(focused());
  EXPECT_GT(ax::atspi::requestCount(), before);
}

}  // namespace
}  // namespace linuxtest
