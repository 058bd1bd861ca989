// GoogleTest first: Xlib's headers define macros (None) that it uses as names.
#include <gtest/gtest.h>

#include "common/shortcut_keys.h"

#include <X11/keysym.h>

#include "common/request_deadline.h"

namespace ax::common {
namespace {

std::string describe(const std::vector<KeyStroke>& presses) {
  std::string out;
  for (const KeyStroke& p : presses) {
    const char* name = p.sym == XK_Control_L ? "Control"
                       : p.sym == XK_Shift_L ? "Shift"
                       : p.sym == XK_c       ? "c"
                       : p.sym == XK_v       ? "v"
                                             : "?";
    out += std::string(out.empty() ? "" : " ") + name + (p.down ? "+" : "-");
  }
  return out;
}

std::string describe(const KeySteps& steps) {
  std::string out;
  for (const std::vector<KeyStroke>& step : steps) {
    out += (out.empty() ? "" : " | ") + describe(step);
  }
  return out;
}

// Control everywhere, Shift added in terminals, and no copy in a terminal.
TEST(ShortcutKeys, StepsPerShortcutAndStyle) {
  struct Case {
    const char* name;
    Shortcut shortcut;
    ShortcutStyle style;
    const char* steps;
  };
  const Case cases[] = {
      {"paste", Shortcut::kPaste, ShortcutStyle::kOrdinary, "Control+ | v+ | v- | Control-"},
      {"paste in a terminal", Shortcut::kPaste, ShortcutStyle::kTerminal,
       "Control+ Shift+ | v+ | v- | Shift- Control-"},
      {"copy", Shortcut::kCopy, ShortcutStyle::kOrdinary, "Control+ | c+ | c- | Control-"},
      // Control-C interrupts, and so does Control-Shift-C with nothing selected.
      {"copy in a terminal", Shortcut::kCopy, ShortcutStyle::kTerminal, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(shortcutSteps(c.shortcut, c.style)), c.steps) << c.name;
  }
}

// A keyboard that records what it is handed, and fails the step numbered
// `failAt` (counting from 0; -1: none).
class RecordingKeyboard final : public KeyTableKeyboard {
 public:
  explicit RecordingKeyboard(std::function<ShortcutStyle()> focusStyle)
      : KeyTableKeyboard(std::move(focusStyle)) {}
  bool isReady = true;
  int failAt = -1;
  KeySteps sent;
  int ends = 0;

 private:
  bool ready() override { return isReady; }
  bool sendStep(const std::vector<KeyStroke>& presses) override {
    if (static_cast<int>(sent.size()) == failAt) return false;
    sent.push_back(presses);
    return true;
  }
  void endShortcut() override { ++ends; }
};

TEST(ShortcutKeys, EachShortcutLooksAtTheFocusOnce) {
  ShortcutStyle style = ShortcutStyle::kTerminal;
  int lookups = 0;
  RecordingKeyboard keyboard([&] {
    ++lookups;
    return style;
  });
  // A terminal's copy is refused: nothing is sent, so nothing can be copied.
  EXPECT_EQ(keyboard.send(Shortcut::kCopy, Duration::zero()), ShortcutResult::kRefused);
  EXPECT_EQ(describe(keyboard.sent), "");
  EXPECT_EQ(keyboard.send(Shortcut::kPaste, Duration::zero()), ShortcutResult::kSent);
  EXPECT_EQ(describe(keyboard.sent), "Control+ Shift+ | v+ | v- | Shift- Control-");
  style = ShortcutStyle::kOrdinary;
  keyboard.sent.clear();
  EXPECT_EQ(keyboard.send(Shortcut::kCopy, Duration::zero()), ShortcutResult::kSent);
  EXPECT_EQ(describe(keyboard.sent), "Control+ | c+ | c- | Control-");
  EXPECT_EQ(lookups, 3);
}

// Nothing sent is refused; a shortcut begun counts as sent, since what it
// began may still make the application act. Either way the keyboard lets go
// of what the shortcut held.
TEST(ShortcutKeys, ResultsOfAKeyboardThatFails) {
  struct Case {
    const char* name;
    bool ready;
    int failAt;
    ShortcutResult result;
    int lookups;
    int ends;
  };
  const Case cases[] = {
      {"not ready", false, -1, ShortcutResult::kRefused, 0, 0},
      {"first step fails", true, 0, ShortcutResult::kRefused, 1, 1},
      {"third step fails", true, 2, ShortcutResult::kSent, 1, 1},
      {"all steps sent", true, -1, ShortcutResult::kSent, 1, 1},
  };
  for (const Case& c : cases) {
    int lookups = 0;
    RecordingKeyboard keyboard([&] {
      ++lookups;
      return ShortcutStyle::kOrdinary;
    });
    keyboard.isReady = c.ready;
    keyboard.failAt = c.failAt;
    EXPECT_EQ(keyboard.send(Shortcut::kPaste, Duration::zero()), c.result) << c.name;
    EXPECT_EQ(lookups, c.lookups) << c.name;
    EXPECT_EQ(keyboard.ends, c.ends) << c.name;
    EXPECT_EQ(keyboard.sent.size(), c.failAt < 0 ? (c.ready ? 4u : 0u) : std::size_t(c.failAt))
        << c.name;
  }
}

// A shortcut whose look at the focus ends at or after the request deadline
// is left out whole; the next one, in time, is sent.
TEST(ShortcutKeys, AShortcutToldTooLateIsLeftOutWhole) {
  for (Shortcut shortcut : {Shortcut::kPaste, Shortcut::kCopy}) {
    bool late = true;
    RecordingKeyboard keyboard([&late] {
      // The look itself takes the time left.
      if (late) setRequestDeadline(std::chrono::steady_clock::now());
      return ShortcutStyle::kOrdinary;
    });
    EXPECT_EQ(keyboard.send(shortcut, Duration::zero()), ShortcutResult::kLate);
    EXPECT_TRUE(keyboard.sent.empty());
    late = false;
    setRequestDeadline(std::chrono::steady_clock::time_point::max());
    EXPECT_EQ(keyboard.send(shortcut, Duration::zero()), ShortcutResult::kSent);
    EXPECT_EQ(keyboard.sent.size(), 4u);
  }
}

}  // namespace
}  // namespace ax::common
