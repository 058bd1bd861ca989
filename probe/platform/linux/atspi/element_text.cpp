// The text attributes of AccessibleElement. AT-SPI counts offsets in code
// points, the interface in UTF-16 code units: each conversion reads the text
// up to the offsets concerned.
#include <cctype>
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
  if (start == 0 && end == -1 && pendingText_) {
    // Asked for ahead of a batched read (expectBatchedRead).
    Message reply;
    if (Error code = pendingText_.take(reply)) return code;
    if (Error code = textFrom(reply, out)) return code;
  } else if (Error code = textOf(accessible_.get(), start, end, out)) {
    return code;
  }
  if (end < 0 && out.empty() && link_ && link_->quirks().wholeTextNeedsEnd) {
    // The text to the end reads as empty: asked again up to the count.
    int count = 0;
    if (Error code = atspi::characterCount(accessible_.get(), count)) return code;
    if (count > start) {
      if (Error code = textOf(accessible_.get(), start, count, out)) return code;
    }
  }
  AtspiRole atspiRole{};
  if (Error code = role(atspiRole)) return code;
  if (isSecureRole(atspiRole)) out.clear();
  return kSuccess;
}

Error AccessibleElement::inlineText(std::string& out, int depth) {
  // U+FFFC OBJECT REPLACEMENT CHARACTER in UTF-8.
  static constexpr std::string_view kEmbedded = "\xEF\xBF\xBC";
  std::string raw;
  if (Error code = text(0, -1, raw)) return code;
  inlineKnown_ = true;
  inlined_.clear();
  std::size_t embedded = 0;
  for (std::size_t at = raw.find(kEmbedded); at != std::string::npos;
       at = raw.find(kEmbedded, at + kEmbedded.size())) {
    ++embedded;
  }
  // Only text of the object's own holds inline children; an object whose
  // text is embedded characters alone (a page, a block of paragraphs) holds
  // blocks, each an element of its own.
  bool ownText = false;
  for (std::size_t at = 0; at < raw.size() && !ownText;) {
    if (raw.compare(at, kEmbedded.size(), kEmbedded) == 0) {
      at += kEmbedded.size();
    } else {
      ownText = !std::isspace(static_cast<unsigned char>(raw[at]));
      ++at;
    }
  }
  if (embedded == 0) {
    // Chromium lists the pieces of an object's text (a paragraph, an editable
    // box) as static-text children as well: with the children known and all
    // of them such pieces, none is an element of its own.
    if (ownText && children_ && !children_->empty()) {
      std::vector<const ObjectReference*> pieces;
      for (const std::shared_ptr<AccessibleElement>& child : *children_) {
        if (!common::requestTimeLeft()) return kCannotComplete;
        AtspiRole childRole{};
        if (child->role(childRole) != kSuccess || childRole != ATSPI_ROLE_STATIC) {
          pieces.clear();
          break;
        }
        pieces.push_back(child->accessible_.get());
      }
      inlined_ = std::move(pieces);
    }
    out = std::move(raw);
    return kSuccess;
  }
  if (!ownText) {
    // Each block is an element of its own and reads its own text: the
    // characters that stand for them carry none.
    out.clear();
    return kSuccess;
  }
  // The hypertext interface gives each embedded character one child object,
  // in the order of the children. Some toolkits (Chromium) also list the
  // pieces of the object's own text as children of the static-text role
  // beside the embedded ones: those pieces are in the text already. Where
  // the counts still differ the text is left as it is.
  const std::vector<std::shared_ptr<AccessibleElement>>* handles = nullptr;
  if (Error code = childHandles(handles)) return code;
  std::vector<const std::shared_ptr<AccessibleElement>*> objects;
  std::vector<const ObjectReference*> pieces;
  if (handles->size() == embedded) {
    for (const std::shared_ptr<AccessibleElement>& child : *handles) objects.push_back(&child);
  } else {
    for (const std::shared_ptr<AccessibleElement>& child : *handles) {
      if (!common::requestTimeLeft()) return kCannotComplete;
      AtspiRole childRole{};
      if (Error code = child->role(childRole)) return code;
      if (childRole == ATSPI_ROLE_STATIC) {
        pieces.push_back(child->accessible_.get());
      } else {
        objects.push_back(&child);
      }
    }
    if (objects.size() != embedded) {
      out = std::move(raw);
      return kSuccess;
    }
  }
  inlined_ = std::move(pieces);
  out.clear();
  std::size_t from = 0;
  for (const std::shared_ptr<AccessibleElement>* object : objects) {
    if (!common::requestTimeLeft()) return kCannotComplete;
    const std::shared_ptr<AccessibleElement>& child = *object;
    std::size_t at = raw.find(kEmbedded, from);
    out.append(raw, from, at - from);
    from = at + kEmbedded.size();
    AtspiRole childRole{};
    std::string childText;
    bool isHidden = true;
    if (depth < 3 && child->role(childRole) == kSuccess && isInlineRole(childRole) &&
        child->hidden(isHidden) == kSuccess && !isHidden &&
        child->inlineText(childText, depth + 1) == kSuccess) {
      out += childText;
      inlined_.push_back(child->accessible_.get());
    } else {
      out.append(kEmbedded);
    }
  }
  out.append(raw, from, std::string::npos);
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
