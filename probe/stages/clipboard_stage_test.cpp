#include "stages/clipboard_stage.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "platform/sim/sim_desktop.h"

namespace focuscope {
namespace {

using sim::SimDesktop;

// The simulated desktop with a keyboard whose shortcuts the user sees (as
// GNOME's, whose sessions put up an indicator) or not.
class SeenKeys final : public ax::Desktop {
 public:
  SeenKeys(SimDesktop& inner, bool visible) : inner_(inner), keys_(inner.keyboard(), visible) {}
  ax::Element systemWide() override { return inner_.systemWide(); }
  ax::Element application(std::int32_t pid) override { return inner_.application(pid); }
  std::optional<ax::RunningApp> frontmostApplication() override {
    return inner_.frontmostApplication();
  }
  ax::Pasteboard& pasteboard() override { return inner_.pasteboard(); }
  ax::Keyboard& keyboard() override { return keys_; }
  ax::Instant now() override { return inner_.now(); }
  void sleepFor(ax::Duration d) override { inner_.sleepFor(d); }

 private:
  class Keys final : public ax::Keyboard {
   public:
    Keys(ax::Keyboard& inner, bool visible) : inner_(inner), visible_(visible) {}
    ax::ShortcutResult send(ax::Shortcut shortcut, ax::Duration pause) override {
      return inner_.send(shortcut, pause);
    }
    bool shortcutIsVisible() const override { return visible_; }

   private:
    ax::Keyboard& inner_;
    bool visible_;
  };
  SimDesktop& inner_;
  Keys keys_;
};

// An editor whose focused text area (`selection` its selected range, or
// "" for none reported) copies `copied` on the copy keystroke.
std::unique_ptr<SimDesktop> editor(const std::string& bundleId, const std::string& selection,
                                   const std::string& copied) {
  auto desktop = SimDesktop::fromJson(
      R"({"frontmost":"x","apps":[{"id":"x","pid":9,"name":"X","bundleId":")" + bundleId +
          R"(","focused":"f","windows":[{"id":"w","role":"AXWindow","children":[
        {"id":"f","role":"AXTextArea","value":"alpha beta gamma",)" +
          (selection.empty() ? "" : R"("selectedRange":)" + selection + ",") +
          R"("copy":{"items":[{"public.utf8-plain-text":")" + copied +
          R"("}]}}]}]}],"pasteboard":{"changeCount":1,"items":[]}})",
      sim::virtualTime());
  desktop->enableMemoryLog();
  return desktop;
}

struct Outcome {
  ResultMap result;
  bool copied = false;
};

Outcome capture(SimDesktop& sim, bool visible) {
  SeenKeys desktop(sim, visible);
  Outcome run;
  run.result = *captureContext(desktop, false, desktop.now() + kFullBudget, [](auto) {});
  run.copied = sim.memoryLog().find(R"("op":"key")") != std::string::npos;
  return run;
}

// Where the copy keystroke shows the user something, a control that reports
// its caret and an empty selection is not copied from; every other control,
// and every control where the copy is unseen, is copied from as before.
TEST(ClipboardStage, SeenCopySkippedOnlyWhereAccessibilityReportsNoSelection) {
  struct Row {
    const char* name;
    const char* bundleId;
    const char* selection;
    bool visible;
    bool copies;
  };
  const Row rows[] = {
      {"caret, nothing selected, seen", "org.example.Editor", "[6,0]", true, false},
      {"caret, nothing selected, unseen", "org.example.Editor", "[6,0]", false, true},
      {"no selection reported, seen", "org.example.Editor", "", true, true},
      {"caret past the text (a failed read), seen", "org.example.Editor", "[99,0]", true, true},
      {"an application that hides its selection, seen", "notion.id", "[6,0]", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto sim = editor(row.bundleId, row.selection, "hidden pick");
    Outcome run = capture(*sim, row.visible);
    EXPECT_EQ(run.copied, row.copies);
    const std::string* selected = run.result.get("selectedText");
    EXPECT_EQ(selected ? *selected : "<absent>", row.copies ? "hidden pick" : "<absent>");
  }
}

}  // namespace
}  // namespace focuscope
