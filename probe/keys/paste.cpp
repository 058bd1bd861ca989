#include "keys/paste.h"

#include <unistd.h>

#include <array>
#include <optional>

#include "emit.h"
#include "keys/events.h"
#include "write_all.h"

namespace focuscope {

void postPasteCommand(ax::Desktop& desktop) {
  struct Step {
    std::uint16_t keyCode;
    bool down;
    std::uint64_t flags;
  };
  static constexpr std::array<Step, 4> steps = {{{kKeyCodeCommand, true, 0},
                                                 {kKeyCodeV, true, ax::kCommandFlag},
                                                 {kKeyCodeV, false, ax::kCommandFlag},
                                                 {kKeyCodeCommand, false, 0}}};
  const ax::Instant deadline = desktop.now() + kPasteBudget;
  ax::RequestDeadline bound(desktop, deadline);
  ax::Keyboard& keyboard = desktop.keyboard();
  std::array<ax::KeyEvent, steps.size()> events;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::optional<ax::KeyEvent> event =
        keyboard.createKeyEvent(kCombinedSessionState, steps[i].keyCode, steps[i].down);
    if (!event) {
      writeAll(STDERR_FILENO, "[focuscope] paste: failed to create CGEvents\n");
      return;
    }
    // The Command key events get their flags cleared explicitly, so that no
    // stale modifier of the source rides along.
    event->flags = steps[i].flags;
    events[i] = *event;
  }
  if (desktop.now() >= deadline) {
    writeAll(STDERR_FILENO, "[focuscope] paste: not posted in time\n");
    return;
  }
  bool late = false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i > 0) desktop.sleepFor(kPasteEventPause);
    keyboard.post(events[i], kHidEventTap);
    // A keyboard whose look at the focus ended past the deadline left the
    // keystroke out; the rest of its events go the same way.
    if (i == 0) late = desktop.now() >= deadline;
  }
  writeAll(STDERR_FILENO,
           late ? "[focuscope] paste: not posted in time\n" : "[focuscope] paste: posted Cmd+V\n");
}

}  // namespace focuscope
