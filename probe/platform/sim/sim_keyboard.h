// The simulated keyboard, with the keys of the platform the system was made
// for: the copy is a key-down and a key-up of the letter C (key code 8),
// each with the Command flag (0x100000), back to back; the paste is Command
// (55) down, V (9) down and up with the Command flag, Command up, without
// flags. A shortcut one of whose keys the world makes fail is refused whole;
// otherwise every event is logged as a "key" entry, posted to tap 0. The
// copy's key-down makes the front application's focused
// element react as the world says: by default its selected text lands on the
// pasteboard as plain text; the paste's V key-down makes it paste when the
// world gives it a paste reaction. A world whose keyboard has no keys types
// none: its paste puts the pasteboard's plain text into the focused element
// through accessibility (logged as an "insertText" entry), and only when that
// element's value is settable; its copy is refused.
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

  ax::ShortcutResult send(ax::Shortcut shortcut, ax::Duration pause) override;
  bool typesKeys() override;
  ax::ShortcutResult insertText(const std::string& text) override;

 private:
  struct KeyEvent {
    std::uint16_t keyCode = 0;
    bool down = false;
    std::uint64_t flags = 0;
  };
  void post(const KeyEvent& event);
  void copyKeystroke();
  void pasteKeystroke();
  // The front application's focused element, when it answers requests.
  struct Focus {
    App* app = nullptr;
    Node* node = nullptr;
  };
  Focus focus();
  ax::ShortcutResult editFocused(const std::string& text);

  SimState& state_;
  SimPasteboard& pasteboard_;
};

}  // namespace focuscope::sim
