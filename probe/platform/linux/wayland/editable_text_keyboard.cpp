#include "platform/linux/wayland/editable_text_keyboard.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>

#include "platform/linux/atspi/application.h"
#include "platform/linux/atspi/element.h"
#include "platform/linux/atspi/errors.h"
#include "text/unicode.h"

namespace ax::atspi {
namespace {

constexpr std::uint16_t kKeyCodeV = 9;
constexpr std::uint16_t kKeyCodeCommand = 55;
// Bounds of the clipboard's text: an owner that stalls or floods must not
// hold the paste up, nor make an edit no one could undo by hand.
constexpr auto kTextReadTime = std::chrono::seconds(2);
constexpr std::size_t kTextMaxBytes = 16 * 1024 * 1024;

// The element with the keyboard focus in the application of `pid` (the one
// `session` holds when a capture found it); null when there is none or it is
// not editable text.
Ref<AtspiAccessible> focusedEditable(Session& session, std::int32_t pid) {
  Session own;
  std::optional<Element> focused = focusedElementOf(session, own, pid);
  if (!focused) return {};
  auto* element = dynamic_cast<AccessibleElement*>(&focused->impl());
  if (!element || !element->accessible()) return {};
  AtspiAccessible* accessible = element->accessible();
  if (!offersEditableText(accessible) || !offersText(accessible)) return {};
  StateSet set;
  if (states(accessible, set) != kSuccess || !set.has(ATSPI_STATE_EDITABLE)) {
    return {};
  }
  return Ref<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
}

// Replaces the selection of `accessible` (or inserts at its caret) by
// `text`; false when the application refuses the insert. The text goes in
// after the selection before the selection is deleted, so that an edit
// refused half-way never loses the user's text: at worst both stay.
bool replaceSelection(AtspiAccessible* accessible, const std::string& text) {
  AtspiText* reading = atspi_accessible_get_text_iface(accessible);
  AtspiEditableText* editing = atspi_accessible_get_editable_text_iface(accessible);
  Ref<AtspiText> readRef(reading);
  Ref<AtspiEditableText> editRef(editing);
  if (!reading || !editing) return false;
  GError* error = nullptr;
  gint caret = atspi_text_get_caret_offset(reading, &error);
  if (finishRequest(error) != kSuccess) return false;
  gint selections = atspi_text_get_n_selections(reading, &error);
  if (finishRequest(error) != kSuccess) return false;
  gint start = caret < 0 ? 0 : caret;
  gint end = start;
  if (selections > 0) {
    AtspiRange* range = atspi_text_get_selection(reading, 0, &error);
    if (finishRequest(error) != kSuccess || !range) return false;
    start = std::min(range->start_offset, range->end_offset);
    end = std::max(range->start_offset, range->end_offset);
    g_free(range);
  }
  // InsertText takes the text's length in bytes (ATK's contract).
  gboolean inserted = atspi_editable_text_insert_text(editing, end, text.c_str(),
                                                      static_cast<gint>(text.size()), &error);
  if (finishRequest(error) != kSuccess || !inserted) return false;
  gint after = end;
  if (start < end) {
    gboolean deleted = atspi_editable_text_delete_text(editing, start, end, &error);
    if (finishRequest(error) == kSuccess && deleted) after = start;
  }
  // The caret after the text, as a paste leaves it; an application that
  // moved it already keeps it there.
  glong length = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
  atspi_text_set_caret_offset(reading, after + static_cast<gint>(length), &error);
  finishRequest(error);
  return true;
}

}  // namespace

void EditableTextKeyboard::reset() {
  prepared_ = false;
  target_ = Ref<AtspiAccessible>();
  text_.clear();
}

bool EditableTextKeyboard::prepare() {
  if (prepared_) return target_ && !text_.empty();
  prepared_ = true;
  target_ = focusedEditable(session_, frontPid_());
  if (!target_) return false;
  PasteboardReadBound bound;
  bound.deadline = Clock::now() + kTextReadTime;
  bound.maxBytes = kTextMaxBytes;
  std::optional<std::string> text = pasteboard_.stringForType(kPlainTextType, bound);
  // D-Bus carries only valid UTF-8 without zero bytes: the text ends at its
  // first zero byte, as a toolkit's own paste ends it, and each ill-formed
  // sequence becomes U+FFFD.
  if (text) text->resize(std::min(text->size(), text->find('\0')));
  if (!text || text->empty()) return false;
  text_ = focuscope::text::validUtf8(*text);
  return true;
}

std::optional<KeyEvent> EditableTextKeyboard::createKeyEvent(int, std::uint16_t keyCode,
                                                             bool down) {
  if (keyCode != kKeyCodeCommand && keyCode != kKeyCodeV) return std::nullopt;
  if (!prepare()) {
    reset();
    return std::nullopt;
  }
  return KeyEvent{keyCode, down, 0};
}

void EditableTextKeyboard::post(const KeyEvent& event, int) {
  if (event.keyCode == kKeyCodeCommand) {
    commandHeld_ = event.down;
    if (!event.down) reset();
    return;
  }
  if (event.keyCode != kKeyCodeV || !event.down) return;
  if (!commandHeld_ && !(event.flags & kCommandFlag)) return;
  if (prepare()) replaceSelection(target_.get(), text_);
  // One edit per keystroke: a key held down does not paste again.
  text_.clear();
}

}  // namespace ax::atspi
