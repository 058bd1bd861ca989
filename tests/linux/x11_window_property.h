// Text properties of the active X11 window, read and set as another client
// would (Xlib's macros stay out of the test files).
#pragma once

#include <optional>
#include <string>

namespace linuxtest {

// The bytes of the 8-bit property `name` of the active window
// (_NET_ACTIVE_WINDOW) on `display`; absent without one.
std::optional<std::string> activeWindowText(const std::string& display, const std::string& name);

// Sets the 8-bit property `name` of the active window on `display` to
// `bytes`, of type `type`, whatever they hold; false without an active window.
bool setActiveWindowText(const std::string& display, const std::string& name,
                         const std::string& type, const std::string& bytes);

}  // namespace linuxtest
