#include "keys/paste.h"

#include <unistd.h>

#include "emit.h"
#include "write_all.h"

namespace focuscope {

void postPasteCommand(ax::Desktop& desktop) {
  ax::RequestDeadline bound(desktop, desktop.now() + kPasteBudget);
  const char* line = "[focuscope] paste: posted Cmd+V\n";
  switch (desktop.keyboard().send(ax::Shortcut::kPaste, kPasteEventPause)) {
    case ax::ShortcutResult::kSent: break;
    case ax::ShortcutResult::kRefused:
      line = "[focuscope] paste: failed to create CGEvents\n";
      break;
    case ax::ShortcutResult::kLate: line = "[focuscope] paste: not posted in time\n"; break;
  }
  writeAll(STDERR_FILENO, line);
}

}  // namespace focuscope
