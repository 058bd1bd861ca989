#include "atspi/terminal.h"

#include <gtest/gtest.h>

#include "atspi/element.h"

namespace ax::atspi {
namespace {

// Window names as X11 and Wayland sessions report them: GTK application ids,
// both parts of WM_CLASS, Wayland app ids, in their own case.
TEST(TerminalTable, KnowsTerminalsByAnyOfTheirNames) {
  struct Case {
    std::vector<std::string> names;
    bool terminal;
  };
  const Case cases[] = {
      {{"org.gnome.Terminal", "gnome-terminal-server", "Gnome-terminal"}, true},
      {{"konsole", "konsole"}, true},
      {{"xfce4-terminal", "Xfce4-terminal"}, true},
      {{"com.gexperts.Tilix"}, true},
      {{"kitty", "kitty"}, true},
      {{"Alacritty", "Alacritty"}, true},
      {{"foot"}, true},
      {{"org.wezfurlong.wezterm"}, true},
      {{"terminator", "Terminator"}, true},
      {{"xterm", "XTerm"}, true},
      {{"urxvt", "URxvt"}, true},
      // The application id comes first but a later name may still match.
      {{"org.example.Unknown", "kitty"}, true},
      {{"org.gnome.TextEditor", "gnome-text-editor"}, false},
      {{"firefox-esr", "Navigator"}, false},
      // Whole names only.
      {{"terminal"}, false},
      {{"xterm-like-editor"}, false},
      {{""}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    std::string label = c.names.empty() ? "(none)" : c.names.front();
    EXPECT_EQ(namesTerminal(c.names), c.terminal) << label;
  }
}

TEST(TerminalTable, NamedTerminalNeedsNoAccessibilityRequest) {
  // Process 0 names no application: only the table can decide.
  Session session;
  EXPECT_EQ(shortcutStyle(session, {0, {"Alacritty"}}), common::ShortcutStyle::kTerminal);
  EXPECT_EQ(shortcutStyle(session, {0, {"XTerm"}}), common::ShortcutStyle::kTerminal);
  EXPECT_EQ(shortcutStyle(session, {0, {"mousepad"}}), common::ShortcutStyle::kOrdinary);
}

}  // namespace
}  // namespace ax::atspi
