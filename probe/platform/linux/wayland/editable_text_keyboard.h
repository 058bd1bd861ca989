// The paste of a Wayland session that offers no keyboard at all (no virtual
// keyboard, no fake input): Command-V becomes an edit of the focused control
// through AT-SPI's EditableText. The selection is deleted (DeleteText) and
// the clipboard's plain text inserted at the caret (InsertText), the caret
// then put after it, as the application's own paste would. Never PasteText:
// GTK 3 text views answer it with critical errors inside the user's
// application and insert nothing. Never XTest through Xwayland either: its
// keys reach no Wayland window.
//
// Only the paste is made: the copy is refused, so no selection is read
// through the clipboard here. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "atspi/bus_call.h"
#include "ax/desktop.h"

namespace ax::atspi {
struct Session;
}  // namespace ax::atspi

namespace ax::wayland {

class EditableTextKeyboard final : public Keyboard {
 public:
  // `frontPid` tells the front application's process now (0: none);
  // `session` (whose focus a capture under way found is taken when it is of
  // that process) and `pasteboard`, the session's clipboard, outlive this.
  EditableTextKeyboard(atspi::Session& session, std::function<std::int32_t()> frontPid,
                       Pasteboard& pasteboard)
      : session_(session), frontPid_(std::move(frontPid)), pasteboard_(pasteboard) {}

  // The paste only, and only while the focused element of the front
  // application offers EditableText, has the editable state and the
  // clipboard holds plain text; refused otherwise (as on a session without
  // keys). Late when the look at the focus and the text ended at or after
  // the request deadline: nothing is then inserted. An insert the
  // application refuses still counts as sent.
  ShortcutResult send(Shortcut shortcut, Duration pause) override;

 private:
  atspi::Session& session_;
  std::function<std::int32_t()> frontPid_;
  Pasteboard& pasteboard_;
};

}  // namespace ax::wayland
