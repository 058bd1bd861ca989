#include "platform/sim/sim_pasteboard.h"

#include "platform/sim/base64.h"
#include "text/unicode.h"

namespace focuscope::sim {
namespace {

LogEntry itemsToJson(const std::vector<ax::PasteboardItem>& items) {
  LogEntry out = LogEntry::array();
  for (const auto& item : items) {
    LogEntry object = LogEntry::object();
    for (const auto& [type, data] : item.types) {
      if (text::isValidUtf8(data)) {
        object[type] = data;
      } else {
        object[type] = {{"base64", encodeBase64(data)}};
      }
    }
    out.push_back(std::move(object));
  }
  return out;
}

}  // namespace

SimPasteboard::SimPasteboard(SimState& state)
    : state_(state),
      items_(state.world.pasteboardItems),
      changeCount_(state.world.pasteboardChangeCount) {}

std::int64_t SimPasteboard::changeCount() {
  applyDueCopies();
  return changeCount_;
}

std::size_t SimPasteboard::itemCount() {
  applyDueCopies();
  return items_.size();
}

std::vector<std::string> SimPasteboard::itemTypes(std::size_t item) {
  applyDueCopies();
  std::vector<std::string> types;
  if (item >= items_.size()) return types;
  for (const auto& [type, data] : items_[item].types) types.push_back(type);
  return types;
}

std::optional<std::string> SimPasteboard::dataForType(std::size_t item, const std::string& type) {
  applyDueCopies();
  if (item >= items_.size()) return std::nullopt;
  for (const auto& [t, data] : items_[item].types) {
    if (t == type) return data;
  }
  return std::nullopt;
}

std::optional<std::string> SimPasteboard::stringForType(const std::string& type) {
  applyDueCopies();
  for (const auto& item : items_) {
    for (const auto& [t, data] : item.types) {
      if (t == type) return data;
    }
  }
  return std::nullopt;
}

void SimPasteboard::clearContents() {
  state_.wait(fromMs(state_.world.pasteboardWriteLatencyMs));
  applyDueCopies();
  items_.clear();
  ++changeCount_;
  logContents();
}

bool SimPasteboard::writeItems(const std::vector<ax::PasteboardItem>& items) {
  state_.wait(fromMs(state_.world.pasteboardWriteLatencyMs));
  applyDueCopies();
  for (const auto& item : items) items_.push_back(item);
  logContents();
  return true;
}

void SimPasteboard::replaceAt(ax::Instant due, std::vector<ax::PasteboardItem> items) {
  pending_.push_back({due, std::move(items)});
  applyDueCopies();
}

void SimPasteboard::applyDueCopies() {
  ax::Instant t = state_.now();
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->due <= t) {
      items_ = std::move(it->items);
      ++changeCount_;
      logContents();
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

void SimPasteboard::logContents() {
  if (!state_.logging()) return;
  state_.log.write(
      {{"op", "pasteboard"}, {"changeCount", changeCount_}, {"items", itemsToJson(items_)}},
      state_.msSinceStart());
}

}  // namespace focuscope::sim
