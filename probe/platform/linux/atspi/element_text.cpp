// The text attributes of AccessibleElement. AT-SPI counts offsets in code
// points, the interface in UTF-16 code units: each conversion reads the text
// up to the offsets concerned.
#include <climits>

#include "atspi/element.h"
#include "atspi/errors.h"
#include "atspi/requests.h"
#include "atspi/roles.h"
#include "atspi/text_offsets.h"
#include "text/unicode.h"

namespace ax::atspi {
namespace {

Reply failed(Error error) { return {error, std::nullopt}; }

// The first selection as code point offsets, or the caret (an empty range)
// when nothing is selected. Both asked at once, one wait: the caret's answer
// is dropped when there is a selection.
Error selectionOrCaret(const ObjectReference* accessible, int& start, int& end) {
  DBusConnection* bus = busOf(accessible);
  Message call = objectCall(accessible, iface::kText, "GetSelection");
  dbus_int32_t first = 0;
  if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &first, DBUS_TYPE_INVALID)) {
    return kCannotComplete;
  }
  PendingCall selection = PendingCall::send(bus, call, processTimeoutMs());
  PendingCall caret = PendingCall::send(bus, propertyCall(accessible, iface::kText, "CaretOffset"),
                                        processTimeoutMs());
  Message reply;
  if (Error code = selection.take(reply)) return code;
  dbus_int32_t from = 0;
  dbus_int32_t to = 0;
  if (!dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to,
                             DBUS_TYPE_INVALID)) {
    return kCannotComplete;
  }
  start = from;
  end = to;
  if (start > end) std::swap(start, end);
  if (start < end) return kSuccess;
  if (Error code = caret.take(reply)) return code;
  std::optional<std::int32_t> offset = variantInt(reply.get());
  if (!offset) return kCannotComplete;
  start = end = *offset < 0 ? 0 : *offset;
  return kSuccess;
}

// The request for the offset of the character at a point on screen; empty
// when it cannot be made.
PendingCall askOffsetAtPoint(const ObjectReference* accessible, int x, int y) {
  Message call = objectCall(accessible, iface::kText, "GetOffsetAtPoint");
  dbus_int32_t px = x;
  dbus_int32_t py = y;
  dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
  if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &px, DBUS_TYPE_INT32, &py,
                                         DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID)) {
    return {};
  }
  return PendingCall::send(busOf(accessible), call, processTimeoutMs());
}

// Its answer: the offset (-1 where no character is there), or the failure.
Error takeOffset(PendingCall& asked, int& out) {
  if (!asked) return kInvalidElement;
  Message reply;
  if (Error code = asked.take(reply)) return code;
  dbus_int32_t offset = -1;
  if (!dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_INT32, &offset, DBUS_TYPE_INVALID)) {
    return kCannotComplete;
  }
  out = offset;
  return kSuccess;
}

}  // namespace

Error AccessibleElement::text(int start, int end, std::string& out) {
  if (!offers(kTextInterface)) return kNoValue;
  const ObjectReference* self = accessible_.get();
  // Some toolkits read the text to the end as empty: asked again up to the
  // count.
  auto toTheEnd = [&](int from, std::string& read) -> Error {
    if (!read.empty() || !link_->quirks().wholeTextNeedsEnd) return kSuccess;
    int count = 0;
    if (Error code = atspi::characterCount(self, count)) return code;
    if (count > from) return textOf(self, from, count, read);
    return kSuccess;
  };
  auto readTo = [&](int from, int to, std::string& read) -> Error {
    if (Error code = textOf(self, from, to, read)) return code;
    return to < 0 ? toTheEnd(from, read) : kSuccess;
  };
  if (start == 0 && end == -1) {
    // The whole text is a fact of the capture (asked ahead of a batched
    // read by expectBatchedRead).
    Fact<std::string>& whole = facts().text;
    if (Error code = whole.settle(
            [&](Message& reply, std::string& read) -> Error {
              if (Error failed = textFrom(reply, read)) return failed;
              return toTheEnd(0, read);
            },
            [&](std::string& read) { return readTo(0, -1, read); })) {
      return code;
    }
    out = whole.value();
  } else if (Error code = readTo(start, end, out)) {
    return code;
  }
  AtspiRole atspiRole{};
  if (Error code = role(atspiRole)) return code;
  if (isSecureRole(atspiRole)) out.clear();
  return kSuccess;
}

Error AccessibleElement::composedText(ComposedText& out, bool forChildren, int depth) {
  std::string raw;
  if (Error code = text(0, -1, raw)) return code;
  // Rules by kind of object see no kind where it cannot be told.
  const AXPresentation* names = nullptr;
  TextSource source{raw, presentation(names) == kSuccess ? names->role : "", depth};
  if (!childNeeds(source, forChildren, 0).children) {
    out = composeText(source, std::nullopt);
    return kSuccess;
  }
  const std::vector<Handle>* handles = nullptr;
  if (Error code = childHandles(handles)) return code;
  std::vector<TextChild> children(handles->size());
  ChildRoles roles = childNeeds(source, forChildren, handles->size()).roles;
  for (std::size_t i = 0; roles != ChildRoles::kNone && i < handles->size(); ++i) {
    if (!common::requestTimeLeft()) return kCannotComplete;
    AtspiRole childRole{};
    if (Error code = sibling((*handles)[i])->role(childRole)) {
      if (roles == ChildRoles::kAll) return code;
      if (roles == ChildRoles::kEach) continue;
      break;
    }
    children[i].role = childRole;
    if (roles == ChildRoles::kUntilOther && childRole != ATSPI_ROLE_STATIC) break;
  }
  for (std::size_t i : childTexts(source, children)) {
    if (!common::requestTimeLeft()) return kCannotComplete;
    std::shared_ptr<AccessibleElement> child = sibling((*handles)[i]);
    bool isHidden = true;
    ComposedText inner;
    if (child->hidden(isHidden) == kSuccess && !isHidden &&
        child->composedText(inner, false, depth + 1) == kSuccess) {
      children[i].text = std::move(inner.text);
    }
  }
  out = composeText(source, children);
  return kSuccess;
}

Reply AccessibleElement::selectedText() {
  if (!offers(kTextInterface)) return failed(kNoValue);
  int start = 0;
  int end = 0;
  if (Error code = selectionOrCaret(accessible_.get(), start, end)) return failed(code);
  std::string selected;
  if (start < end) {
    if (Error code = text(start, end, selected)) return failed(code);
  }
  return valueReply(Value(std::move(selected)));
}

Reply AccessibleElement::selectedRange() {
  if (!offers(kTextInterface)) return failed(kNoValue);
  int start = 0;
  int end = 0;
  if (Error code = selectionOrCaret(accessible_.get(), start, end)) return failed(code);
  std::string prefix;
  if (end > 0) {
    if (Error code = text(0, end, prefix)) return failed(code);
  }
  std::int64_t location = utf16Offset(prefix, start);
  return valueReply(Value(Range{location, utf16Offset(prefix, end) - location}));
}

Reply AccessibleElement::characterCount() {
  std::string content;
  if (Error code = text(0, -1, content)) return failed(code);
  return valueReply(Value(static_cast<double>(focuscope::text::utf16Length(content))));
}

Reply AccessibleElement::visibleRange() {
  if (!offers(kTextInterface) || !offers(kComponentInterface)) {
    return failed(kNoValue);
  }
  if (link_ && link_->quirks().noOffsetAtPoint) {
    // No corner can be asked for: the whole text, as for corners outside it.
    std::string content;
    if (Error code = text(0, -1, content)) return failed(code);
    return valueReply(Value(Range{0, utf16Offset(content, INT_MAX)}));
  }
  Box box{};
  if (Error code = readExtents(box)) return failed(code);
  // The characters at the top-left and bottom-right corners of the element,
  // both asked at once.
  PendingCall topLeft = askOffsetAtPoint(accessible_.get(), box.x, box.y);
  PendingCall bottomRight =
      askOffsetAtPoint(accessible_.get(), box.x + box.width - 1, box.y + box.height - 1);
  int first = -1;
  int last = -1;
  if (Error code = takeOffset(topLeft, first)) return failed(code);
  if (Error code = takeOffset(bottomRight, last)) return failed(code);
  std::string content;
  if (Error textCode = text(0, -1, content)) return failed(textCode);
  std::int64_t total = utf16Offset(content, INT_MAX);
  // Both corners on one character of a longer text tell nothing of what is
  // on screen (KTextEditor answers 0 for every point): the whole text then,
  // as for corners outside it, so that the excerpt follows the caret.
  bool oneCharacter = first == last && first >= 0 &&
                      utf16Offset(content, static_cast<std::int64_t>(last) + 1) < total;
  if (first < 0 || last < 0 || last < first || oneCharacter) {
    return valueReply(Value(Range{0, total}));
  }
  std::int64_t location = utf16Offset(content, first);
  // The last visible character is included.
  std::int64_t end = utf16Offset(content, static_cast<std::int64_t>(last) + 1);
  return valueReply(Value(Range{location, end - location}));
}

Reply AccessibleElement::stringForRange(const Value& parameter) {
  const Range* range = parameter.range();
  if (!range || range->location < 0 || range->length < 0 ||
      range->location > INT_MAX - range->length) {
    return failed(kIllegalArgument);
  }
  std::int64_t endUnits = range->location + range->length;
  // n code points hold at least n code units, so this prefix covers the range
  // whenever the text is long enough.
  std::string prefix;
  if (Error code = text(0, static_cast<int>(endUnits), prefix)) return failed(code);
  if (focuscope::text::utf16Length(prefix) < endUnits) return failed(kIllegalArgument);
  std::int64_t from = codePointOffset(prefix, range->location);
  std::int64_t to = codePointOffset(prefix, endUnits);
  return valueReply(Value(codePointSlice(prefix, from, to)));
}

}  // namespace ax::atspi
