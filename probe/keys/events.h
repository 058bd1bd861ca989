// What every synthesised keystroke of focuscope shares.
#pragma once

namespace focuscope {

// The event source's state identifier: the combined state of every event
// source of the user's session.
inline constexpr int kCombinedSessionState = 0;
// Events are posted where the hardware's own would enter: the HID event tap.
inline constexpr int kHidEventTap = 0;

}  // namespace focuscope
