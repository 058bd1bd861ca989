// What an application's toolkit does differently from the others, told from
// the name and version its application object gives. Each difference is one
// flag, so that the code that works around it says which it is.
#pragma once

#include <string>
#include <string_view>

namespace ax::atspi {

struct ToolkitQuirks {
  // Only the windows carry the showing state; the objects inside carry
  // visible, and one that is visible with a non-empty size is on screen
  // (GTK 4: a hidden widget is not in the tree at all).
  bool showingOnlyOnWindows = false;
  // The text up to end offset -1 reads as empty for some objects (labels,
  // entries), while an explicit end gives it (GTK 4).
  bool wholeTextNeedsEnd = false;
  // The offset-at-point request is never answered: asking would wait out
  // the whole timeout (GTK 4).
  bool noOffsetAtPoint = false;
  // An object without a label is named by its widget class ("GtkTextView"),
  // which is no text the user sees (GTK 4).
  bool classNamesAsNames = false;
};

// The quirks of the toolkit of `name` (AT-SPI's toolkit name, such as "GTK",
// "Qt", "Gecko", "Chromium") and `version` ("4.8.3"); none for a toolkit not
// known to differ or a version that cannot be read. Pure.
ToolkitQuirks quirksOf(std::string_view name, std::string_view version);

// Whether the quirks of the toolkit of `name` depend on its version (GTK).
// Pure.
bool versionMatters(std::string_view name);

// Whether `name` is one a toolkit with classNamesAsNames gives an object
// without a label: "Gtk" followed by a capitalised class name without
// spaces. Pure.
bool isClassName(std::string_view name);

}  // namespace ax::atspi
