// Pasting the clipboard into whatever control has the keyboard focus, as the
// user would with Command-V.
#pragma once

#include <chrono>

#include "ax/desktop.h"

namespace focuscope {

// Between successive events, so that the front application sees the Command
// key held around the V.
inline constexpr std::chrono::milliseconds kPasteEventPause{10};

// How long the paste may take before its first event is handed over: the
// keyboard may look at the focus first (which control takes which shortcut),
// and a paste posted later could land wherever the user has gone since.
inline constexpr std::chrono::milliseconds kPasteBudget{500};

// Sends the paste shortcut (on the simulated desktop Command down, V down and
// V up with the Command flag, Command up), pausing 10 ms between its events,
// then writes "[focuscope] paste: posted Cmd+V" on standard error. A keyboard
// that cannot make the shortcut sends none of it, and the line is
// "[focuscope] paste: failed to create CGEvents" instead. Every request the
// keyboard makes runs under a request deadline kPasteBudget from the start
// (ax::Desktop::setRequestDeadline); a keystroke the keyboard could not
// start by then is not sent, and the line is "[focuscope] paste: not posted
// in time". Success means only that the events were handed over. Main
// thread; takes about 30 ms.
void postPasteCommand(ax::Desktop& desktop);

}  // namespace focuscope
