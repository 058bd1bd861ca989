// Whether the keyboard focus is in a terminal emulator. There Control-V is
// the terminal's literal-next key and Control-C an interrupt of the program
// in front: the keyboards paste with the terminal's Control-Shift-V instead
// and post no copy keystroke at all, since terminals pass Control-Shift-C on
// as Control-C when nothing is selected (and a selection is read through
// accessibility where a terminal has it). Shared by the keyboards of both
// window systems, which ask once per keystroke. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/shortcut_keys.h"

namespace ax::atspi {

struct Session;

// What the window system says about the front window.
struct FrontWindow {
  // Its process; 0 when unknown.
  std::int32_t pid = 0;
  // Its application ids and window class names (X11: the GTK application id
  // and both parts of WM_CLASS; Wayland: the app id), in any case.
  std::vector<std::string> names;
};

// Whether any of `names` names a common terminal emulator (compared without
// regard to case).
bool namesTerminal(const std::vector<std::string>& names);

// Whether the focused element of the application of process `pid` on the
// AT-SPI desktop has the terminal role: the focus `session` holds for that
// process (the one a capture under way found), else the one searched for
// now. False when there is no such application or focused element, or it
// does not answer (each request is bounded by the process-wide AT-SPI
// timeout).
bool focusedElementIsTerminal(Session& session, std::int32_t pid);

// The style for the focus now: a window named in the terminal table, else a
// focused element with the terminal role (a terminal with accessibility but
// not in the table), else ordinary. The table comes first because it costs
// no AT-SPI request, and either sign is enough: taking a terminal for an
// ordinary control would send it an interrupt.
common::ShortcutStyle shortcutStyle(Session& session, const FrontWindow& front);

}  // namespace ax::atspi
