// The simulated pasteboard: starts with the world's items and change count;
// clearing and writing take the world's write latency before they take
// effect; copies the keyboard schedules land when their time comes (looked
// at on every use). Every change is logged as a "pasteboard" entry.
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
  std::vector<std::string> itemTypes(std::size_t item) override;
  std::optional<std::string> dataForType(std::size_t item, const std::string& type) override;
  std::optional<std::string> stringForType(const std::string& type) override;
  void clearContents() override;
  bool writeItems(const std::vector<ax::PasteboardItem>& items) override;

  // Replaces the contents with `items` (one change) once the clock reaches
  // `due`; at once when it already has.
  void replaceAt(ax::Instant due, std::vector<ax::PasteboardItem> items);

 private:
  struct PendingCopy {
    ax::Instant due;
    std::vector<ax::PasteboardItem> items;
  };

  void applyDueCopies();
  void logContents();

  SimState& state_;
  std::vector<ax::PasteboardItem> items_;
  std::int64_t changeCount_ = 0;
  std::vector<PendingCopy> pending_;
};

}  // namespace focuscope::sim
