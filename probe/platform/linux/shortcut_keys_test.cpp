// GoogleTest first: Xlib's headers define macros (None) that it uses as names.
#include <gtest/gtest.h>

#include "platform/linux/shortcut_keys.h"

#include "platform/linux/atspi/element.h"

#include <X11/keysym.h>

namespace ax::atspi {
namespace {

constexpr std::uint16_t kC = 8, kV = 9, kCommand = 55;

// The core's two keystrokes: the paste (Command key events around the V) and
// the copy (the C alone, with the Command flag).
const std::vector<KeyEvent> kPaste = {
    {kCommand, true, 0}, {kV, true, kCommandFlag}, {kV, false, kCommandFlag}, {kCommand, false, 0}};
const std::vector<KeyEvent> kCopy = {{kC, true, kCommandFlag}, {kC, false, kCommandFlag}};

struct Translated {
  std::vector<KeyStroke> presses;
  int focusLookups = 0;
};

Translated translate(const std::vector<KeyEvent>& events, ShortcutStyle style) {
  Translated out;
  ShortcutKeys keys([&out, style] {
    ++out.focusLookups;
    return style;
  });
  for (const KeyEvent& event : events) {
    for (const KeyStroke& press : keys.translate(event)) out.presses.push_back(press);
  }
  return out;
}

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

TEST(ShortcutKeys, PasteAndCopyPerStyle) {
  struct Case {
    const char* name;
    const std::vector<KeyEvent>& events;
    ShortcutStyle style;
    const char* presses;
  };
  const Case cases[] = {
      {"paste", kPaste, ShortcutStyle::kOrdinary, "Control+ v+ v- Control-"},
      {"paste in a terminal", kPaste, ShortcutStyle::kTerminal,
       "Control+ Shift+ v+ v- Shift- Control-"},
      {"copy", kCopy, ShortcutStyle::kOrdinary, "Control+ c+ Control- Control+ c- Control-"},
      // Control-C interrupts, and so does Control-Shift-C with nothing selected.
      {"copy in a terminal", kCopy, ShortcutStyle::kTerminal, ""},
  };
  for (const Case& c : cases) {
    Translated t = translate(c.events, c.style);
    EXPECT_EQ(describe(t.presses), c.presses) << c.name;
    EXPECT_EQ(t.focusLookups, 1) << c.name << ": the focus is looked at once per keystroke";
  }
}

TEST(ShortcutKeys, EachKeystrokeLooksAtTheFocusAgain) {
  ShortcutStyle style = ShortcutStyle::kTerminal;
  int lookups = 0;
  ShortcutKeys keys([&] {
    ++lookups;
    return style;
  });
  std::vector<KeyStroke> presses;
  for (const KeyEvent& event : kCopy) {
    for (const KeyStroke& press : keys.translate(event)) presses.push_back(press);
  }
  EXPECT_EQ(describe(presses), "");
  style = ShortcutStyle::kOrdinary;
  for (const KeyEvent& event : kPaste) {
    for (const KeyStroke& press : keys.translate(event)) presses.push_back(press);
  }
  EXPECT_EQ(describe(presses), "Control+ v+ v- Control-");
  EXPECT_EQ(lookups, 2);
}

// A keystroke whose look at the focus ends at or after the request deadline
// is left out whole, the releases too; the next one, in time, is posted.
TEST(ShortcutKeys, AKeystrokeToldTooLateIsLeftOutWhole) {
  for (const std::vector<KeyEvent>* events : {&kPaste, &kCopy}) {
    bool late = true;
    ShortcutKeys keys([&late] {
      // The look itself takes the time left.
      if (late) setRequestDeadline(std::chrono::steady_clock::now());
      return ShortcutStyle::kOrdinary;
    });
    std::vector<KeyStroke> presses;
    for (const KeyEvent& event : *events) {
      for (const KeyStroke& press : keys.translate(event)) presses.push_back(press);
    }
    EXPECT_EQ(describe(presses), "");
    late = false;
    setRequestDeadline(std::chrono::steady_clock::time_point::max());
    for (const KeyEvent& event : *events) {
      for (const KeyStroke& press : keys.translate(event)) presses.push_back(press);
    }
    EXPECT_NE(describe(presses), "");
  }
}

TEST(ShortcutKeys, KeysWithoutTheCommandFlagPassAsTheyAre) {
  Translated t = translate({{kV, true, 0}, {kV, false, 0}, {1, true, 0}}, ShortcutStyle::kTerminal);
  EXPECT_EQ(describe(t.presses), "v+ v-");
  EXPECT_EQ(t.focusLookups, 0);
}

// The key table: Control everywhere, Shift added in terminals, and no copy
// key in a terminal.
TEST(ShortcutKeys, TerminalsHoldShiftAndNeverGetTheCopyKey) {
  using Syms = std::vector<unsigned long>;
  EXPECT_EQ(shortcutModifiers(ShortcutStyle::kOrdinary), (Syms{XK_Control_L}));
  EXPECT_EQ(shortcutModifiers(ShortcutStyle::kTerminal), (Syms{XK_Control_L, XK_Shift_L}));
  EXPECT_TRUE(postsShortcutKey(ShortcutStyle::kOrdinary, kC));
  EXPECT_TRUE(postsShortcutKey(ShortcutStyle::kOrdinary, kV));
  EXPECT_FALSE(postsShortcutKey(ShortcutStyle::kTerminal, kC));
  EXPECT_TRUE(postsShortcutKey(ShortcutStyle::kTerminal, kV));
}

}  // namespace
}  // namespace ax::atspi
