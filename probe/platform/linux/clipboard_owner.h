// A restore of the clipboard that outlives the probe. X11 keeps no clipboard
// content of its own: whoever owns the CLIPBOARD selection serves it. The
// owner here is a small detached process, forked from the probe, that takes
// the selection, serves the given targets, and exits as soon as another
// client takes the selection or the X server goes away.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ax::atspi {

// X target name and its data, in the order the targets are offered.
using Targets = std::vector<std::pair<std::string, std::string>>;

// Starts the owner process and waits until it owns the CLIPBOARD of
// `displayName`. True when it does; false when the process could not start or
// take the selection within a second. Main thread; the caller's own X
// connections are untouched.
bool serveClipboard(const std::string& displayName, const Targets& targets);

}  // namespace ax::atspi
