#include "platform/sim/sim_keyboard.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "ax/attributes.h"
#include "platform/sim/node_text.h"
#include "text/unicode.h"

namespace focuscope::sim {
namespace {

constexpr std::uint16_t kKeyC = 8;
constexpr std::uint16_t kKeyV = 9;
constexpr std::uint16_t kKeyCommand = 55;
constexpr std::uint64_t kCommandFlag = 0x100000;
// The event tap of the hardware's own events, where every event is posted.
constexpr int kHidEventTap = 0;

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

ax::ShortcutResult SimKeyboard::send(ax::Shortcut shortcut, ax::Duration pause) {
  static constexpr std::array<KeyEvent, 2> kCopy = {
      {{kKeyC, true, kCommandFlag}, {kKeyC, false, kCommandFlag}}};
  static constexpr std::array<KeyEvent, 4> kPaste = {{{kKeyCommand, true, 0},
                                                      {kKeyV, true, kCommandFlag},
                                                      {kKeyV, false, kCommandFlag},
                                                      {kKeyCommand, false, 0}}};
  std::span<const KeyEvent> events = shortcut == ax::Shortcut::kCopy
                                         ? std::span<const KeyEvent>(kCopy)
                                         : std::span<const KeyEvent>(kPaste);
  state_.maybeReload();
  if (!state_.world.keyboardKeys) {
    if (shortcut != ax::Shortcut::kPaste) return ax::ShortcutResult::kRefused;
    std::optional<std::string> text =
        pasteboard_.stringForType(ax::kPlainTextType, ax::PasteboardReadBound{});
    if (!text || text->empty()) return ax::ShortcutResult::kRefused;
    return editFocused(text::validUtf8(*text));
  }
  const auto& failing = state_.world.keyboardFailCodes;
  for (const KeyEvent& event : events) {
    if (std::find(failing.begin(), failing.end(), event.keyCode) != failing.end()) {
      return ax::ShortcutResult::kRefused;
    }
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i > 0 && pause > ax::Duration::zero()) state_.wait(pause);
    post(events[i]);
  }
  return ax::ShortcutResult::kSent;
}

void SimKeyboard::post(const KeyEvent& event) {
  state_.maybeReload();
  if (state_.logging()) {
    state_.log.write({{"op", "key"},
                      {"code", event.keyCode},
                      {"down", event.down},
                      {"flags", event.flags},
                      {"tap", kHidEventTap}},
                     state_.msSinceStart());
  }
  if (event.keyCode == kKeyC && event.down && (event.flags & kCommandFlag)) copyKeystroke();
  if (event.keyCode == kKeyV && event.down && (event.flags & kCommandFlag)) pasteKeystroke();
}

bool SimKeyboard::typesKeys() {
  state_.maybeReload();
  return state_.world.keyboardKeys;
}

ax::ShortcutResult SimKeyboard::insertText(const std::string& text) {
  if (typesKeys()) return ax::ShortcutResult::kRefused;
  return editFocused(text);
}

SimKeyboard::Focus SimKeyboard::focus() {
  World& world = state_.world;
  if (!world.frontmost) return {};
  for (App& app : world.apps) {
    if (app.id != *world.frontmost) continue;
    if (app.hang || !app.focused) return {};
    auto found = app.byName.find(*app.focused);
    if (found == app.byName.end()) return {};
    Node& node = app.nodes[static_cast<std::size_t>(found->second)];
    if (node.gone) return {};
    return {&app, &node};
  }
  return {};
}

// The edit of the focused element through accessibility: an element whose
// value is not settable is no editable text and refuses it.
ax::ShortcutResult SimKeyboard::editFocused(const std::string& text) {
  Focus target = focus();
  if (!target.node || !target.node->settable) return ax::ShortcutResult::kRefused;
  if (state_.logging()) {
    state_.log.write({{"op", "insertText"}, {"element", target.node->name}, {"text", text}},
                     state_.msSinceStart());
  }
  replaceSelection(*target.node, text);
  return ax::ShortcutResult::kSent;
}

// The front application's focused element reacts to the paste keystroke
// when the world says it does.
void SimKeyboard::pasteKeystroke() {
  Focus target = focus();
  if (!target.node || !target.node->pasteDelayMs) return;
  pasteboard_.pasteAt(state_.now() + fromMs(*target.node->pasteDelayMs), target.app->id,
                      target.node->name);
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
