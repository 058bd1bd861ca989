// Pasting the clipboard into whatever control has the keyboard focus, as the
// user would with Command-V.
#pragma once

#include <chrono>
#include <cstdint>

#include "ax/desktop.h"

namespace focuscope {

inline constexpr std::uint16_t kKeyCodeCommand = 55;
inline constexpr std::uint16_t kKeyCodeV = 9;
// Between successive events, so that the front application sees the Command
// key held around the V.
inline constexpr std::chrono::milliseconds kPasteEventPause{10};

// Posts Command down, V down and V up with the Command flag, Command up (no
// flags), pausing 10 ms between them, then writes "[focuscope] paste: posted
// Cmd+V" on standard error. When any of the four events cannot be created,
// posts none and writes "[focuscope] paste: failed to create CGEvents"
// instead. Posting reports nothing back, so success means only that the events
// were handed over. Main thread; takes about 30 ms.
void postPasteCommand(ax::Desktop& desktop);

}  // namespace focuscope
