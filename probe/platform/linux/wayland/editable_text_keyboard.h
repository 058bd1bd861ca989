// The paste of a Wayland session that offers no keyboard at all (no virtual
// keyboard, no fake input): Command-V becomes an edit of the focused control
// through AT-SPI's EditableText. The selection is deleted (DeleteText) and
// the clipboard's plain text inserted at the caret (InsertText), the caret
// then put after it, as the application's own paste would. Never PasteText:
// GTK 3 text views answer it with critical errors inside the user's
// application and insert nothing. Never XTest through Xwayland either: its
// keys reach no Wayland window.
//
// Only the paste is made: the copy key (the letter c) has no event, so no
// selection is read through the clipboard here. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ax/desktop.h"
#include "platform/linux/atspi/bus_call.h"

namespace ax::atspi {

struct Session;

class EditableTextKeyboard final : public Keyboard {
 public:
  // `frontPid` tells the front application's process now (0: none);
  // `session` (whose focus a capture under way found is taken when it is of
  // that process) and `pasteboard`, the session's clipboard, outlive this.
  EditableTextKeyboard(Session& session, std::function<std::int32_t()> frontPid,
                       Pasteboard& pasteboard)
      : session_(session), frontPid_(std::move(frontPid)), pasteboard_(pasteboard) {}

  // The Command key and the letter v only, and only while the focused
  // element of the front application offers EditableText, has the editable
  // state and the clipboard holds plain text; absent otherwise (the paste
  // then fails as on a session without keys). The focus and the text are
  // looked at once per keystroke, at its first event.
  std::optional<KeyEvent> createKeyEvent(int sourceState, std::uint16_t keyCode,
                                         bool down) override;
  // At the v key-down with the Command key held (or the Command flag),
  // replaces the selection of the element found for the keystroke by the
  // text; other events only keep the Command key's state. `tap` has no
  // meaning here.
  void post(const KeyEvent& event, int tap) override;

 private:
  // Finds the focused editable element and the clipboard's text for the
  // keystroke, once; false when either is missing.
  bool prepare();
  // Forgets the keystroke's element and text.
  void reset();

  Session& session_;
  std::function<std::int32_t()> frontPid_;
  Pasteboard& pasteboard_;
  bool commandHeld_ = false;
  bool prepared_ = false;
  Handle target_;
  std::string text_;
};

}  // namespace ax::atspi
