// The few X11 requests the clipboard tests make themselves, kept out of the
// test files (Xlib's macros clash with GoogleTest's names).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace linuxtest {

// An id of the window owning CLIPBOARD on `display` now (0: none).
unsigned long clipboardOwnerWindow(const std::string& display);

// The X server's time now (0 when it does not say).
unsigned long serverTimeNow(const std::string& display);

// Another client takes CLIPBOARD on `display` and lets go of the display.
bool takeClipboard(const std::string& display);

// CLIPBOARD converted to MULTIPLE `targets` at once, each into a property of
// its own: each one's data, absent where the owner refused it. Empty when the
// whole request failed.
std::vector<std::optional<std::string>> convertMultiple(const std::string& display,
                                                        const std::vector<std::string>& targets);

}  // namespace linuxtest
