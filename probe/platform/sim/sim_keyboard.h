// The simulated keyboard: key events are created unless the world makes
// their key fail, and every posted event is logged as a "key" entry. The
// copy keystroke (Command-C, key down) makes the front application's focused
// element react as the world says: by default its selected text lands on the
// pasteboard as plain text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ax/desktop.h"
#include "platform/sim/sim_pasteboard.h"
#include "platform/sim/sim_state.h"

namespace focuscope::sim {

class SimKeyboard final : public ax::Keyboard {
 public:
  SimKeyboard(SimState& state, SimPasteboard& pasteboard)
      : state_(state), pasteboard_(pasteboard) {}

  std::optional<ax::KeyEvent> createKeyEvent(int sourceState, std::uint16_t keyCode,
                                             bool down) override;
  void post(const ax::KeyEvent& event, int tap) override;

 private:
  void copyKeystroke();

  SimState& state_;
  SimPasteboard& pasteboard_;
};

}  // namespace focuscope::sim
