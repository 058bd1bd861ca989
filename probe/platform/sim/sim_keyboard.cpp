#include "platform/sim/sim_keyboard.h"

#include <algorithm>
#include <vector>

#include "ax/attributes.h"
#include "platform/sim/node_text.h"

namespace focuscope::sim {
namespace {

constexpr std::uint16_t kKeyC = 8;

// What the copy keystroke copies by default: the node's "AXSelectedText"
// when the world sets it, else the selected part of its value.
std::optional<std::string> selectedText(const Node& node) {
  if (auto it = node.attrs.find(ax::attr::kSelectedText); it != node.attrs.end()) {
    if (const auto* s = std::get_if<std::string>(&it->second.data)) return *s;
    return std::nullopt;
  }
  return selectedPart(node);
}

}  // namespace

std::optional<ax::KeyEvent> SimKeyboard::createKeyEvent(int, std::uint16_t keyCode, bool down) {
  state_.maybeReload();
  const auto& failing = state_.world.keyboardFailCodes;
  if (std::find(failing.begin(), failing.end(), keyCode) != failing.end()) return std::nullopt;
  return ax::KeyEvent{keyCode, down, 0};
}

void SimKeyboard::post(const ax::KeyEvent& event, int tap) {
  state_.maybeReload();
  if (state_.logging()) {
    state_.log.write({{"op", "key"},
                      {"code", event.keyCode},
                      {"down", event.down},
                      {"flags", event.flags},
                      {"tap", tap}},
                     state_.msSinceStart());
  }
  if (event.keyCode == kKeyC && event.down && (event.flags & ax::kCommandFlag)) copyKeystroke();
}

// The front application's focused element reacts to the copy keystroke.
void SimKeyboard::copyKeystroke() {
  const World& world = state_.world;
  if (!world.frontmost) return;
  const App* app = world.appById(*world.frontmost);
  if (!app || app->hang || !app->focused) return;
  const Node* node = app->find(*app->focused);
  if (!node || node->gone) return;
  CopyReaction reaction = node->copy.value_or(CopyReaction{});
  if (!reaction.enabled) return;
  std::vector<ax::PasteboardItem> items;
  if (reaction.items) {
    items = *reaction.items;
  } else {
    std::optional<std::string> selected = selectedText(*node);
    if (!selected || selected->empty()) return;
    items.push_back(ax::PasteboardItem{{{ax::kPlainTextType, *selected}}});
  }
  pasteboard_.replaceAt(state_.now() + fromMs(reaction.delayMs), std::move(items));
}

}  // namespace focuscope::sim
