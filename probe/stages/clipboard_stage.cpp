#include "stages/clipboard_stage.h"

#include <algorithm>
#include <cmath>

#include "ax/attributes.h"
#include "ax/readers.h"
#include "keys/clipboard.h"
#include "keys/line_copy.h"
#include "tables.h"
#include "text/normalize.h"
#include "text/unicode.h"

namespace focuscope {
namespace {

// How much text on each side of the caret is read to know its line: lines
// longer than this are compared by the part read.
constexpr std::int64_t kCaretSpan = 4096;

// Controls that may hold a selection the accessibility interface does not
// report, and applications known to keep it to themselves.
bool worthCopying(const Capture& c) {
  return (c.focusedRole && contains(textLikeAXRoles, *c.focusedRole)) || c.editable ||
         contains(clipboardSelectionFallbackBundleIds, c.app.bundleId) ||
         inAppSet(AppSet::browser, c.app.bundleId);
}

// The text around the caret when the focused control reports a caret and an
// empty selection; absent when it reports no caret, a selection, or its text
// cannot be read (or the deadline passes first: each request is bounded by
// it).
std::optional<CaretText> caretText(Capture& c) {
  std::optional<ax::Element> focused = ax::focusedUIElement(c.appElement);
  if (!focused) return std::nullopt;
  std::optional<ax::Range> selection = ax::axTextRange(*focused, ax::attr::kSelectedTextRange);
  if (!selection || selection->length != 0) return std::nullopt;
  std::optional<ax::Value> count = ax::axValue(*focused, ax::attr::kNumberOfCharacters);
  if (!count || !count->number() || !std::isfinite(*count->number())) return std::nullopt;
  auto length = static_cast<std::int64_t>(std::clamp(*count->number(), 0.0, 9.0e15));
  std::int64_t caret = selection->location;
  if (caret > length) return std::nullopt;
  std::int64_t from = std::max<std::int64_t>(0, caret - kCaretSpan);
  std::int64_t to = std::min(length, caret + kCaretSpan);
  CaretText around;
  around.caret = static_cast<std::size_t>(caret - from);
  around.reachesStart = from == 0;
  around.reachesEnd = to == length;
  if (to > from) {
    ax::Reply slice = focused->copyParameterized(ax::attr::kStringForRange,
                                                 ax::Value(ax::Range{from, to - from}));
    if (slice.error != ax::kSuccess || !slice.value || !slice.value->text()) return std::nullopt;
    around.text = text::toUtf16(*slice.value->text());
    if (around.text.size() != static_cast<std::size_t>(to - from)) return std::nullopt;
  }
  return around;
}

// A copy whose keystroke the user sees, to a control that reported through
// accessibility a caret and that nothing is selected (its selection read and
// the text around the caret both answered): the copy could only find the
// editor's copy of the caret's line, which is no selection. Applications
// known to keep their selection to themselves are copied from all the same.
bool copyIsNeedless(Capture& c) {
  return c.caretAround && !contains(clipboardSelectionFallbackBundleIds, c.app.bundleId) &&
         c.desktop.keyboard().shortcutIsVisible();
}

}  // namespace

void clipboardStage(Capture& c) {
  // Never a copy keystroke to a password field.
  if (c.result.get("selectedText") || c.secureFocus || !c.beforeDeadline() || !worthCopying(c)) {
    return;
  }
  if (copyIsNeedless(c)) return;
  // Nothing is read when the keystroke could no longer be sent anyway.
  if (!(c.desktop.now() + kCopyWait + kCopyReadReserve + kRestoreReserve < c.deadline)) return;
  // Nothing is asked before the keystroke, whose time is the copy's, nor
  // between the copy and the restore.
  std::optional<std::string> copied = clipboardSelectionFallback(c.desktop, c.deadline);
  if (!copied) return;
  // An editor's copy of the caret's line is no selection of the user's. The
  // text around the caret is the one the caret excerpt read; only when that
  // does not hold the caret's whole line is it read again, after the
  // restore, in whatever time is left.
  std::optional<CaretText> caret = c.caretAround;
  if (!caret || !holdsCaretLine(*caret)) {
    if (std::optional<CaretText> again = caretText(c)) caret = std::move(again);
  }
  if (caret && isCaretLineCopy(*caret, *copied)) return;
  if (std::optional<std::string> text = normalizeAXText(*copied)) {
    c.result.set("selectedText", std::move(*text));
  }
}

}  // namespace focuscope
