// The simulated pasteboard: starts with the world's items and change count;
// each read takes the world's read latency (cut at the read's deadline, which
// fails it), clearing and writing take the world's write latency before they
// take effect; copies the keyboard schedules land when their time comes
// (looked at on every use), and so do the applications' reads of a paste.
// Every change is logged as a "pasteboard" entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ax/desktop.h"
#include "platform/sim/sim_state.h"

namespace focuscope::sim {

class SimPasteboard final : public ax::Pasteboard {
 public:
  explicit SimPasteboard(SimState& state);

  std::int64_t changeCount() override;
  std::size_t itemCount() override;
  std::optional<std::vector<std::string>> itemTypes(std::size_t item,
                                                    const ax::PasteboardReadBound& bound) override;
  std::optional<std::string> dataForType(std::size_t item, const std::string& type,
                                         const ax::PasteboardReadBound& bound) override;
  std::optional<std::string> stringForType(const std::string& type,
                                           const ax::PasteboardReadBound& bound) override;
  void clearContents() override;
  bool writeItems(const std::vector<ax::PasteboardItem>& items) override;
  bool canRestore() override;
  bool canOfferText() override;
  bool offerText(const std::string& text) override;
  std::uint64_t textReads(std::uint64_t above, ax::Instant until) override;

  // Replaces the contents with `items` (one change) once the clock reaches
  // `due`; at once when it already has.
  void replaceAt(ax::Instant due, std::vector<ax::PasteboardItem> items);
  // Once the clock reaches `due`, application `appId`'s element `element`
  // reads the plain text (a read of offered text counts for textReads), logs
  // a "paste" entry and takes the text in place of its selection. Nothing
  // happens when the pasteboard holds no plain text then.
  void pasteAt(ax::Instant due, std::string appId, std::string element);

 private:
  struct PendingCopy {
    ax::Instant due;
    std::vector<ax::PasteboardItem> items;
  };

  struct PendingPaste {
    ax::Instant due;
    std::string appId;
    std::string element;
  };

  void applyDueCopies();
  void applyPaste(const PendingPaste& paste);
  // The owner's answer time: false (after waiting until the deadline) when
  // it does not come by the bound's deadline.
  bool answers(const ax::PasteboardReadBound& bound);
  bool readable(const std::string& type) const;
  void logContents();

  SimState& state_;
  std::vector<ax::PasteboardItem> items_;
  std::int64_t changeCount_ = 0;
  std::vector<PendingCopy> pending_;
  std::vector<PendingPaste> pastes_;
  // Whether the contents are the text offerText put there, and the reads of
  // it since.
  bool offered_ = false;
  std::uint64_t reads_ = 0;
};

}  // namespace focuscope::sim
