#include "platform/sim/sim_pasteboard.h"

#include <algorithm>

#include "platform/sim/base64.h"
#include "platform/sim/node_text.h"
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

bool SimPasteboard::answers(const ax::PasteboardReadBound& bound) {
  ax::Duration latency = fromMs(state_.world.pasteboardReadLatencyMs);
  ax::Duration left = bound.deadline - state_.now();
  if (latency > left) {
    state_.wait(left);
    return false;
  }
  state_.wait(latency);
  return true;
}

bool SimPasteboard::readable(const std::string& type) const {
  const auto& unreadable = state_.world.pasteboardUnreadableTypes;
  return std::find(unreadable.begin(), unreadable.end(), type) == unreadable.end();
}

std::optional<std::vector<std::string>> SimPasteboard::itemTypes(
    std::size_t item, const ax::PasteboardReadBound& bound) {
  applyDueCopies();
  if (item >= items_.size()) return std::vector<std::string>{};
  if (!answers(bound) || state_.world.pasteboardTypesUnreadable) return std::nullopt;
  applyDueCopies();
  if (item >= items_.size()) return std::vector<std::string>{};
  if (items_[item].types.size() > bound.maxTypes) return std::nullopt;
  std::vector<std::string> types;
  for (const auto& [type, data] : items_[item].types) types.push_back(type);
  return types;
}

std::optional<std::string> SimPasteboard::dataForType(std::size_t item, const std::string& type,
                                                      const ax::PasteboardReadBound& bound) {
  applyDueCopies();
  if (item >= items_.size() || !answers(bound)) return std::nullopt;
  applyDueCopies();
  if (item >= items_.size() || !readable(type)) return std::nullopt;
  for (const auto& [t, data] : items_[item].types) {
    if (t == type) {
      if (data.size() > bound.maxBytes) return std::nullopt;
      return data;
    }
  }
  return std::nullopt;
}

std::optional<std::string> SimPasteboard::stringForType(const std::string& type,
                                                        const ax::PasteboardReadBound& bound) {
  applyDueCopies();
  if (items_.empty() || !answers(bound)) return std::nullopt;
  applyDueCopies();
  if (!readable(type)) return std::nullopt;
  for (const auto& item : items_) {
    for (const auto& [t, data] : item.types) {
      if (t == type) {
        if (data.size() > bound.maxBytes) return std::nullopt;
        return data;
      }
    }
  }
  return std::nullopt;
}

bool SimPasteboard::canRestore() { return state_.world.pasteboardRestorable; }

void SimPasteboard::clearContents() {
  state_.wait(fromMs(state_.world.pasteboardWriteLatencyMs));
  applyDueCopies();
  offered_ = false;
  items_.clear();
  ++changeCount_;
  logContents();
}

bool SimPasteboard::writeItems(const std::vector<ax::PasteboardItem>& items) {
  state_.wait(fromMs(state_.world.pasteboardWriteLatencyMs));
  applyDueCopies();
  if (!state_.world.pasteboardRestorable) return false;
  offered_ = false;
  for (const auto& item : items) items_.push_back(item);
  logContents();
  return true;
}

bool SimPasteboard::canOfferText() { return state_.world.pasteboardReportsReads; }

bool SimPasteboard::offerText(const std::string& text) {
  state_.wait(fromMs(state_.world.pasteboardWriteLatencyMs));
  applyDueCopies();
  if (!state_.world.pasteboardRestorable || !state_.world.pasteboardReportsReads) return false;
  items_ = {ax::PasteboardItem{{{ax::kPlainTextType, text}}}};
  ++changeCount_;
  offered_ = true;
  reads_ = 0;
  logContents();
  return true;
}

std::uint64_t SimPasteboard::textReads(std::uint64_t above, ax::Instant until) {
  for (;;) {
    applyDueCopies();
    const ax::Instant now = state_.now();
    if (reads_ > above || now >= until) return reads_;
    state_.wait(std::min<ax::Duration>(until - now, std::chrono::milliseconds(1)));
  }
}

void SimPasteboard::pasteAt(ax::Instant due, std::string appId, std::string element) {
  pastes_.push_back({due, std::move(appId), std::move(element)});
  applyDueCopies();
}

void SimPasteboard::applyPaste(const PendingPaste& paste) {
  std::optional<std::string> text;
  if (readable(ax::kPlainTextType)) {
    for (const auto& item : items_) {
      for (const auto& [type, data] : item.types) {
        if (!text && type == ax::kPlainTextType) text = data;
      }
    }
  }
  if (!text) return;
  if (offered_) ++reads_;
  for (App& app : state_.world.apps) {
    if (app.id != paste.appId) continue;
    auto found = app.byName.find(paste.element);
    if (found == app.byName.end()) return;
    Node& node = app.nodes[static_cast<std::size_t>(found->second)];
    if (node.gone) return;
    if (state_.logging()) {
      state_.log.write({{"op", "paste"}, {"element", node.name}, {"text", text::validUtf8(*text)}},
                       state_.msSinceStart());
    }
    replaceSelection(node, *text);
    return;
  }
}

void SimPasteboard::replaceAt(ax::Instant due, std::vector<ax::PasteboardItem> items) {
  pending_.push_back({due, std::move(items)});
  applyDueCopies();
}

void SimPasteboard::applyDueCopies() {
  ax::Instant t = state_.now();
  for (auto it = pastes_.begin(); it != pastes_.end();) {
    if (it->due <= t) {
      PendingPaste paste = std::move(*it);
      it = pastes_.erase(it);
      applyPaste(paste);
    } else {
      ++it;
    }
  }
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
