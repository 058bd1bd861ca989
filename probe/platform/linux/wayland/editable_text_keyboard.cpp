#include "wayland/editable_text_keyboard.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <chrono>

#include "atspi/application.h"
#include "atspi/element.h"
#include "atspi/errors.h"
#include "atspi/requests.h"
#include "text/unicode.h"

namespace ax::wayland {
namespace {

// Bounds of the clipboard's text: an owner that stalls or floods must not
// hold the paste up, nor make an edit no one could undo by hand.
constexpr auto kTextReadTime = std::chrono::seconds(2);
constexpr std::size_t kTextMaxBytes = 16 * 1024 * 1024;

// The element with the keyboard focus in the application of `pid` (the one
// `session` holds when a capture found it); null when there is none or it is
// not editable text.
atspi::Handle focusedEditable(atspi::Session& session, std::int32_t pid) {
  atspi::Session own;
  std::optional<Element> focused = atspi::focusedElementOf(session, own, pid);
  if (!focused) return {};
  auto* element = dynamic_cast<atspi::AccessibleElement*>(&focused->impl());
  if (!element || !element->accessible()) return {};
  const atspi::ObjectReference* accessible = element->accessible();
  std::uint32_t interfaces = 0;
  constexpr std::uint32_t kEditing = atspi::kEditableTextInterface | atspi::kTextInterface;
  if (atspi::interfacesOf(accessible, interfaces) != kSuccess ||
      (interfaces & kEditing) != kEditing) {
    return {};
  }
  atspi::StateSet set;
  if (states(accessible, set) != kSuccess || !set.has(ATSPI_STATE_EDITABLE)) {
    return {};
  }
  return atspi::handleOn(accessible->busName, accessible->path);
}

// Replaces the selection of `accessible` (or inserts at its caret) by
// `text`; false when the application refuses the insert. The text goes in
// after the selection before the selection is deleted, so that an edit
// refused half-way never loses the user's text: at worst both stay.
bool replaceSelection(const atspi::ObjectReference* accessible, const std::string& text) {
  if (!accessible) return false;
  int caret = 0;
  if (atspi::caretOffset(accessible, caret) != kSuccess) return false;
  int selections = 0;
  if (atspi::selectionCount(accessible, selections) != kSuccess) return false;
  int start = caret < 0 ? 0 : caret;
  int end = start;
  if (selections > 0) {
    int from = 0;
    int to = 0;
    if (selection(accessible, 0, from, to) != kSuccess) return false;
    start = std::min(from, to);
    end = std::max(from, to);
  }
  // InsertText takes the text's length in bytes (ATK's contract).
  bool inserted = false;
  if (atspi::insertText(accessible, end, text, static_cast<int>(text.size()), inserted) !=
          kSuccess ||
      !inserted) {
    return false;
  }
  int after = end;
  if (start < end) {
    bool deleted = false;
    if (atspi::deleteText(accessible, start, end, deleted) == kSuccess && deleted) after = start;
  }
  // The caret after the text, as a paste leaves it; an application that
  // moved it already keeps it there.
  // The text is valid UTF-8 (send()): each code point starts with one
  // byte that does not continue another.
  auto length = static_cast<int>(
      std::count_if(text.begin(), text.end(), [](char byte) { return (byte & 0xC0) != 0x80; }));
  atspi::setCaretOffset(accessible, after + length);
  return true;
}

}  // namespace

ShortcutResult EditableTextKeyboard::send(Shortcut shortcut, Duration) {
  if (shortcut != Shortcut::kPaste) return ShortcutResult::kRefused;
  atspi::Handle target = focusedEditable(session_, frontPid_());
  if (!target) return ShortcutResult::kRefused;
  PasteboardReadBound bound;
  bound.deadline = Clock::now() + kTextReadTime;
  bound.maxBytes = kTextMaxBytes;
  std::optional<std::string> text = pasteboard_.stringForType(kPlainTextType, bound);
  // D-Bus carries only valid UTF-8 without zero bytes: the text ends at its
  // first zero byte, as a toolkit's own paste ends it, and each ill-formed
  // sequence becomes U+FFFD.
  if (text) text->resize(std::min(text->size(), text->find('\0')));
  if (!text || text->empty()) return ShortcutResult::kRefused;
  if (!common::requestTimeLeft()) return ShortcutResult::kLate;
  replaceSelection(target.get(), focuscope::text::validUtf8(*text));
  return ShortcutResult::kSent;
}

}  // namespace ax::wayland
