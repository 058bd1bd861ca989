#include "keys/clipboard.h"

#include <algorithm>

#include "emit.h"

namespace focuscope {

std::optional<std::vector<ax::PasteboardItem>> snapshotPasteboard(ax::Desktop& desktop,
                                                                  ax::Instant until,
                                                                  const SnapshotLimits& limits) {
  ax::Pasteboard& pasteboard = desktop.pasteboard();
  auto timeLeft = [&] { return desktop.now() < until; };
  std::vector<ax::PasteboardItem> snapshot;
  std::size_t total = 0;
  std::size_t count = pasteboard.itemCount();
  for (std::size_t i = 0; i < count; ++i) {
    if (!timeLeft()) return std::nullopt;
    std::optional<std::vector<std::string>> types =
        pasteboard.itemTypes(i, {until, limits.maxBytesPerType, limits.maxTypesPerItem});
    if (!types || types->size() > limits.maxTypesPerItem) return std::nullopt;
    ax::PasteboardItem copy;
    for (const std::string& type : *types) {
      // A type that cannot be named back is a type that cannot be restored.
      if (type.empty() || type.size() > limits.maxTypeNameBytes) return std::nullopt;
      if (!timeLeft()) return std::nullopt;
      std::size_t room = std::min(limits.maxBytesPerType, limits.maxTotalBytes - total);
      std::optional<std::string> data = pasteboard.dataForType(i, type, {until, room});
      if (!data || data->size() > room) return std::nullopt;
      total += data->size();
      copy.types.emplace_back(type, std::move(*data));
    }
    snapshot.push_back(std::move(copy));
  }
  return snapshot;
}

void restorePasteboard(ax::Pasteboard& pasteboard,
                       const std::vector<ax::PasteboardItem>& snapshot) {
  pasteboard.clearContents();
  if (!snapshot.empty()) pasteboard.writeItems(snapshot);
}

ax::ShortcutResult sendCmdC(ax::Keyboard& keyboard) {
  return keyboard.send(ax::Shortcut::kCopy, ax::Duration::zero());
}

std::optional<std::string> clipboardSelectionFallback(ax::Desktop& desktop, ax::Instant deadline) {
  ax::Pasteboard& pasteboard = desktop.pasteboard();
  // From the keystroke on, the wait, the read of the copy and the restore
  // must all fit: a copy that lands within the wait is then always seen and
  // undone, never left on the user's pasteboard after we have stopped
  // looking, and the capture keeps its keys.
  const ax::Instant restoreBy = deadline - kRestoreReserve;
  const ax::Instant lastKeystroke = restoreBy - kCopyReadReserve - kCopyWait;
  if (!(desktop.now() < lastKeystroke)) return std::nullopt;

  const std::int64_t before = pasteboard.changeCount();
  std::optional<std::vector<ax::PasteboardItem>> snapshot =
      snapshotPasteboard(desktop, lastKeystroke);
  if (!snapshot) return std::nullopt;
  // Another client wrote while we read: the snapshot may mix two clipboards.
  if (pasteboard.changeCount() != before) return std::nullopt;
  if (!snapshot->empty() && !pasteboard.canRestore()) return std::nullopt;
  if (!(desktop.now() < lastKeystroke)) return std::nullopt;

  // From the keystroke to the restore, an ending lets the restore finish.
  PendingRestore pending;
  // A copy that was not sent cannot land: there is nothing to wait for.
  if (sendCmdC(desktop.keyboard()) != ax::ShortcutResult::kSent) return std::nullopt;

  const ax::Instant waitLimit = desktop.now() + kCopyWait;
  while (desktop.now() < waitLimit) {
    if (pasteboard.changeCount() > before) break;
    desktop.sleepFor(kCopyPollInterval);
  }
  // Only a change seen by now is ours to undo; a later one stays.
  if (pasteboard.changeCount() <= before) return std::nullopt;

  std::optional<std::string> copied =
      pasteboard.stringForType(ax::kPlainTextType, {restoreBy, kSnapshotLimits.maxBytesPerType});
  restorePasteboard(pasteboard, *snapshot);
  return copied;
}

}  // namespace focuscope
