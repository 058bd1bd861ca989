#include "keys/clipboard.h"

#include <algorithm>

#include "emit.h"

namespace focuscope {

std::vector<ax::PasteboardItem> snapshotPasteboard(ax::Pasteboard& pasteboard) {
  std::vector<ax::PasteboardItem> snapshot;
  std::size_t count = pasteboard.itemCount();
  snapshot.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ax::PasteboardItem copy;
    for (const std::string& type : pasteboard.itemTypes(i)) {
      if (std::optional<std::string> data = pasteboard.dataForType(i, type)) {
        copy.types.emplace_back(type, std::move(*data));
      }
    }
    snapshot.push_back(std::move(copy));
  }
  return snapshot;
}

void sendCmdC(ax::Keyboard& keyboard) {
  std::optional<ax::KeyEvent> down =
      keyboard.createKeyEvent(kCombinedSessionState, kKeyCodeC, true);
  std::optional<ax::KeyEvent> up = keyboard.createKeyEvent(kCombinedSessionState, kKeyCodeC, false);
  for (std::optional<ax::KeyEvent>* event : {&down, &up}) {
    if (!*event) continue;
    (*event)->flags = ax::kCommandFlag;
    keyboard.post(**event, kHidEventTap);
  }
}

std::optional<std::string> clipboardSelectionFallback(ax::Desktop& desktop, ax::Instant deadline) {
  ax::Pasteboard& pasteboard = desktop.pasteboard();
  const std::int64_t before = pasteboard.changeCount();
  std::vector<ax::PasteboardItem> snapshot = snapshotPasteboard(pasteboard);

  // The keystroke is posted only when the whole wait fits before the
  // deadline: a copy that lands within it is then always seen and undone,
  // never left on the user's pasteboard after we have stopped looking.
  if (desktop.now() + kCopyWait > deadline) return std::nullopt;
  // From the keystroke to the restore, an ending lets the restore finish.
  PendingRestore pending;
  sendCmdC(desktop.keyboard());

  const ax::Instant waitLimit = desktop.now() + kCopyWait;
  while (desktop.now() < waitLimit) {
    if (pasteboard.changeCount() > before) break;
    desktop.sleepFor(kCopyPollInterval);
  }
  // Only a change seen by now is ours to undo; a later one stays.
  if (pasteboard.changeCount() <= before) return std::nullopt;

  std::optional<std::string> copied = pasteboard.stringForType(ax::kPlainTextType);
  pasteboard.clearContents();
  if (!snapshot.empty()) pasteboard.writeItems(snapshot);
  return copied;
}

}  // namespace focuscope
