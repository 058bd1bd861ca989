#include "extract/focused_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ax/attributes.h"
#include "ax/readers.h"
#include "ax/roles.h"
#include "ax/secure.h"
#include "tables.h"
#include "text/normalize.h"
#include "text/unicode.h"

namespace focuscope {
namespace {

// The controls whose text is read around the caret. A terminal's text is
// what its programs printed and what the user typed at its prompt, with the
// cursor as caret: the text being dictated into, as in a text area. (A
// terminal echoes no password typed at a prompt, and a control marked secure
// is refused before its role is looked at.)
bool isTextControl(const std::string& role) {
  return role == ax::role::kTextArea || role == ax::role::kTextField ||
         role == ax::role::kComboBox || role == ax::role::kTerminal;
}

// "AXNumberOfCharacters" when it is a number, as a signed integer. A count
// that is no finite number in the integer range counts as unreadable.
std::optional<std::int64_t> characterCount(const ax::Element& element) {
  std::optional<ax::Value> value = ax::axValue(element, ax::attr::kNumberOfCharacters);
  if (!value || !value->number()) return std::nullopt;
  double n = *value->number();
  if (!std::isfinite(n) || n < -9.2e18 || n > 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(n);
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// `units` from `from` to `to`, each end moved outward by one unit where it
// falls between the two halves of a surrogate pair: whole characters only.
std::u16string_view wholeCharacters(std::u16string_view units, std::size_t from, std::size_t to) {
  if (from > 0 && from < units.size() && isLowSurrogate(units[from]) &&
      isHighSurrogate(units[from - 1])) {
    --from;
  }
  if (to > 0 && to < units.size() && isHighSurrogate(units[to - 1]) && isLowSurrogate(units[to])) {
    ++to;
  }
  return units.substr(from, to - from);
}

}  // namespace

bool focusedTextIsSecure(std::string_view role, std::string_view subrole) {
  return ax::isSecureControl(role, subrole);
}

std::optional<ax::Range> focusedExcerptRange(const std::optional<ax::Range>& visible,
                                             const std::optional<ax::Range>& selection,
                                             const std::optional<std::int64_t>& count) {
  std::int64_t lower = 0;
  std::int64_t upper = 0;
  if (visible) {
    if (visible->location < 0 || visible->length <= 0) return std::nullopt;
    // Saturates instead of overflowing for a range at the end of the integers.
    std::int64_t end =
        visible->location > std::numeric_limits<std::int64_t>::max() - visible->length
            ? std::numeric_limits<std::int64_t>::max()
            : visible->location + visible->length;
    upper = count ? std::min(end, *count) : end;
    if (visible->location >= upper) return std::nullopt;
    lower = visible->location;
  } else {
    if (!count || *count <= 0 || *count > focusedTextLimit) return std::nullopt;
    lower = 0;
    upper = *count;
  }
  std::int64_t caret = selection ? selection->location : upper;
  caret = std::min(upper, std::max(lower, caret));
  std::int64_t length = std::min(focusedTextLimit, upper - lower);
  std::int64_t start = std::max(lower, std::min(caret - kExcerptLead, upper - length));
  return ax::Range{start, length};
}

std::optional<std::string> boundedFocusedText(ax::Desktop& desktop, const ax::Element& element,
                                              ax::Instant deadline,
                                              std::optional<CaretText>* caret) {
  auto passed = [&] { return !(desktop.now() < deadline); };

  if (passed()) return std::nullopt;
  std::string role = ax::axRole(element).value_or("");
  if (passed()) return std::nullopt;
  std::optional<std::string> subrole = ax::axSubroleForSecureTest(element);
  // Nothing below may run for a secure control, or one whose subrole could
  // not be read: no range, count or text read.
  if (!subrole || focusedTextIsSecure(role, *subrole)) return std::nullopt;
  if (!isTextControl(role)) return std::nullopt;

  if (passed()) return std::nullopt;
  std::optional<ax::Range> visible = ax::axTextRange(element, ax::attr::kVisibleCharacterRange);
  if (passed()) return std::nullopt;
  std::optional<ax::Range> selection = ax::axTextRange(element, ax::attr::kSelectedTextRange);
  std::optional<std::int64_t> count;
  if (!visible && !passed()) count = characterCount(element);

  std::optional<ax::Range> range = focusedExcerptRange(visible, selection, count);
  if (!range) return std::nullopt;

  // The excerpt's ends are counted in UTF-16 units and may fall inside a
  // surrogate pair: one unit more is read on each side that stays within the
  // window, so that an end inside a pair can take the whole character.
  const std::int64_t lower = visible ? visible->location : 0;
  const std::int64_t upper = range->location + range->length;
  const std::int64_t before = range->location > lower ? 1 : 0;
  const std::int64_t window =
      visible ? std::min(visible->location + visible->length, count.value_or(INT64_MAX)) : *count;
  const std::int64_t after = upper < window ? 1 : 0;
  const ax::Range widened{range->location - before, range->length + before + after};
  // The text read, starting at `from` (`whole`: the whole value), as the text
  // around a caret.
  auto keepCaret = [&](std::u16string_view units, std::int64_t from, bool whole) {
    if (!caret || !selection || selection->length != 0) return;
    const std::int64_t to = from + static_cast<std::int64_t>(units.size());
    if (selection->location < from || selection->location > to) return;
    *caret = CaretText{std::u16string(units), static_cast<std::size_t>(selection->location - from),
                       from == 0, whole || (count && to == *count)};
  };

  if (passed()) return std::nullopt;
  ax::Reply slice = element.copyParameterized(ax::attr::kStringForRange, ax::Value(widened));
  if (slice.error == ax::kSuccess && slice.value && slice.value->text() &&
      !slice.value->text()->empty()) {
    const std::string& text = *slice.value->text();
    std::u16string units = text::toUtf16(text);
    if (static_cast<std::int64_t>(units.size()) == widened.length) {
      keepCaret(units, widened.location, false);
      return normalizeAXText(text::toUtf8(
          wholeCharacters(units, std::size_t(before), std::size_t(before + range->length))));
    }
    // A slice of another length than asked for (a platform that counts in
    // code points rounds an end inside a pair to the character's end): taken
    // as it is, if short.
    const std::int64_t longest = std::max(focusedTextLimit, widened.length + 1);
    if (static_cast<std::int64_t>(units.size()) > longest) return std::nullopt;
    return normalizeAXText(text);
  }

  // Fallback: the whole value, only for a short text.
  if (passed()) return std::nullopt;
  if (!count) count = characterCount(element);
  if (!count || *count <= 0 || *count > focusedTextLimit) return std::nullopt;
  if (passed()) return std::nullopt;
  std::optional<std::string> value = ax::axString(element, ax::attr::kValue);
  if (!value) return std::nullopt;
  std::u16string units = text::toUtf16(*value);
  auto length = std::int64_t(units.size());
  if (length > focusedTextLimit) return std::nullopt;
  if (length < range->location || length - range->location < range->length) return std::nullopt;
  keepCaret(units, 0, true);
  return normalizeAXText(text::toUtf8(wholeCharacters(
      units, std::size_t(range->location), std::size_t(range->location + range->length))));
}

}  // namespace focuscope
