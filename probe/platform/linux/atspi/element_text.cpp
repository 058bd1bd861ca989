// The text attributes of AccessibleElement. AT-SPI counts offsets in code
// points, the interface in UTF-16 code units: each conversion reads the text
// up to the offsets concerned.
#include <climits>
#include <tuple>
#include <utility>

#include "atspi/children.h"
#include "atspi/element.h"
#include "atspi/errors.h"
#include "atspi/requests.h"
#include "atspi/roles.h"
#include "atspi/text_offsets.h"
#include "ax/roles.h"
#include "text/unicode.h"

namespace ax::atspi {
namespace {

Reply failed(Error error) { return {error, std::nullopt}; }

// The requests for the first selection and the caret, sent together.
struct SelectionAsked {
  PendingCall selection;
  PendingCall caret;
};
SelectionAsked askSelectionAndCaret(const ObjectReference* accessible) {
  SelectionAsked asked;
  DBusConnection* bus = busOf(accessible);
  Message call = objectCall(accessible, iface::kText, "GetSelection");
  dbus_int32_t first = 0;
  if (call && dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &first, DBUS_TYPE_INVALID)) {
    asked.selection = PendingCall::send(bus, call, processTimeoutMs());
  }
  asked.caret = PendingCall::send(bus, propertyCall(accessible, iface::kText, "CaretOffset"),
                                  processTimeoutMs());
  return asked;
}

// The first selection as code point offsets, or the caret (an empty range)
// when nothing is selected, from the answers to `asked`: the caret's answer
// is dropped when there is a selection.
Error selectionOrCaret(SelectionAsked asked, int& start, int& end) {
  if (!asked.selection) return kCannotComplete;
  PendingCall& caret = asked.caret;
  Message reply;
  if (Error code = asked.selection.take(reply)) return code;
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

// Blocks of blocks (a list in a quote) are read this many levels deep.
constexpr int kMaxBlockNesting = 2;

PendingCall askSelection(const ObjectReference* accessible) {
  Message call = objectCall(accessible, iface::kText, "GetSelection");
  dbus_int32_t first = 0;
  if (!busOf(accessible) || !call ||
      !dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &first, DBUS_TYPE_INVALID)) {
    return {};
  }
  return PendingCall::send(busOf(accessible), call, processTimeoutMs());
}

PendingCall askCaret(const ObjectReference* accessible) {
  if (!busOf(accessible)) return {};
  return PendingCall::send(busOf(accessible), propertyCall(accessible, iface::kText, "CaretOffset"),
                           processTimeoutMs());
}

Error selectionFrom(Message& reply, std::pair<int, int>& out) {
  dbus_int32_t from = 0;
  dbus_int32_t to = 0;
  if (!dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to,
                             DBUS_TYPE_INVALID)) {
    return kCannotComplete;
  }
  out = {from, to};
  return kSuccess;
}

Error caretFrom(Message& reply, int& out) {
  out = variantInt(reply.get()).value_or(-1);
  return kSuccess;
}

// A fact read now: the request sent and its answer parsed.
template <class T, class Parse>
Error readNow(PendingCall call, Parse&& parse, T& out) {
  if (!call) return kCannotComplete;
  if (!common::requestTimeLeft()) return kCannotComplete;
  Message reply;
  if (Error code = call.take(reply)) return code;
  return parse(reply, out);
}

// The code points of `text` in a range of UTF-16 units.
std::string unitSlice(std::string_view text, std::int64_t location, std::int64_t length) {
  return codePointSlice(text, codePointOffset(text, location),
                        codePointOffset(text, location + length));
}

// Whether a block's failure ends the read of the whole text: the object or
// the time is gone.
bool endsRead(Error code) { return code == kInvalidElement || code == kCannotComplete; }

}  // namespace

Error AccessibleElement::blockHandles(const std::vector<Handle>*& out) {
  ObjectFacts& record = facts();
  if (!record.blocks) {
    std::vector<Handle> list;
    Error code = childrenInOneRequest(accessible_.get(), processTimeoutMs(), list);
    if (code == kNoValue) {
      const std::vector<Handle>* known = nullptr;
      if (Error failure = childHandles(known)) return failure;
      list = *known;
    } else if (code != kSuccess) {
      return code;
    }
    if (list.size() > kMaxChildren) list.resize(kMaxChildren);
    record.blocks = std::move(list);
  }
  out = &*record.blocks;
  return kSuccess;
}

void AccessibleElement::readChildRoles(const std::vector<Handle>& handles,
                                       std::vector<std::optional<AtspiRole>>& roles) {
  roles.assign(handles.size(), std::nullopt);
  // All asked at once: the secure test of each comes before any of its text.
  for (const Handle& child : handles) askStructureAhead(child.get(), *link_, true);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (!common::requestTimeLeft()) return;
    AtspiRole childRole{};
    if (sibling(handles[i])->role(childRole) == kSuccess) roles[i] = childRole;
  }
}

void AccessibleElement::askBlockAhead() {
  if (!offers(kTextInterface)) return;
  sendContentAhead({.text = true});
  ObjectFacts& record = facts();
  if (record.caret.open()) record.caret.ask(askCaret(accessible_.get()));
  if (record.selection.open()) record.selection.ask(askSelection(accessible_.get()));
}

Error AccessibleElement::readBlocks(std::vector<Block>& out, int nesting) {
  std::string raw;
  if (Error code = text(0, -1, raw)) return code;
  if (onlyEmbedded(shapeOf(raw))) {
    // A block of blocks (a list, a quote): its blocks in its place.
    if (nesting >= kMaxBlockNesting) return kSuccess;
    const std::vector<Handle>* handles = nullptr;
    if (Error code = blockHandles(handles)) return code;
    std::vector<std::optional<AtspiRole>> roles;
    readChildRoles(*handles, roles);
    std::vector<std::shared_ptr<AccessibleElement>> blocks;
    for (std::size_t i = 0; i < handles->size(); ++i) {
      if (!roles[i] || isSecureRole(*roles[i])) continue;
      blocks.push_back(sibling((*handles)[i]));
      blocks.back()->askBlockAhead();
    }
    for (const std::shared_ptr<AccessibleElement>& block : blocks) {
      if (!common::requestTimeLeft()) return kCannotComplete;
      if (Error code = block->readBlocks(out, nesting + 1); endsRead(code)) return code;
    }
    return kSuccess;
  }
  ComposedText composed;
  if (Error code = composedText(composed, false, 1)) return code;
  Block block;
  block.raw = std::move(raw);
  block.inserts = std::move(composed.inserts);
  // A caret or selection that cannot be read is not in this block.
  const ObjectReference* self = accessible_.get();
  ObjectFacts& record = facts();
  if (record.caret.settle(caretFrom, [&](int& caret) {
        return readNow(askCaret(self), caretFrom, caret);
      }) == kSuccess) {
    block.caret = record.caret.value();
  }
  if (record.selection.settle(selectionFrom, [&](std::pair<int, int>& selection) {
        return readNow(askSelection(self), selectionFrom, selection);
      }) == kSuccess) {
    std::tie(block.selectionStart, block.selectionEnd) = record.selection.value();
  }
  bool isHidden = false;
  block.showing = hidden(isHidden) != kSuccess || !isHidden;
  out.push_back(std::move(block));
  return kSuccess;
}

Error AccessibleElement::joinedBlocks(std::optional<JoinedBlocks>& out, bool probeFirst) {
  out.reset();
  // Only a text area can be one: no other object's text is read here.
  const AXPresentation* names = nullptr;
  if (!offers(kTextInterface) || presentation(names) != kSuccess ||
      names->role != ax::role::kTextArea) {
    return kSuccess;
  }
  // Its text is embedded characters alone: for a reader that needs no more
  // of the text, its first character tells any other text area apart,
  // without the whole of a long text.
  if (probeFirst && facts().text.open()) {
    std::string first;
    if (Error code = text(0, 1, first)) return code;
    if (first != "\xEF\xBF\xBC") return kSuccess;
  }
  std::string raw;
  if (Error code = text(0, -1, raw)) return code;
  if (!isBlockText({raw, names->role, 0})) return kSuccess;
  ComposedText content;
  if (Error code = composedText(content, false, 0)) return code;
  out = std::move(content.blocks);
  return kSuccess;
}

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
  // (A view of the presentation's role: the two branches of a conditional
  // would make a temporary string of it.)
  std::string_view kind = presentation(names) == kSuccess ? std::string_view(names->role) : "";
  TextSource source{raw, kind, depth};
  if (!childNeeds(source, forChildren, 0).children) {
    out = composeText(source, std::nullopt);
    return kSuccess;
  }
  if (isBlockText(source)) {
    // Its blocks as they are in this read, every block's text, caret and
    // selection asked at once.
    const std::vector<Handle>* handles = nullptr;
    if (Error code = blockHandles(handles)) return code;
    std::vector<std::optional<AtspiRole>> roles;
    readChildRoles(*handles, roles);
    std::vector<TextChild> children(handles->size());
    for (std::size_t i = 0; i < handles->size(); ++i) children[i].role = roles[i];
    std::vector<std::size_t> wanted = childTexts(source, children);
    std::vector<std::shared_ptr<AccessibleElement>> blocks;
    for (std::size_t i : wanted) {
      blocks.push_back(sibling((*handles)[i]));
      blocks.back()->askBlockAhead();
    }
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      if (!common::requestTimeLeft()) return kCannotComplete;
      Error code = blocks[k]->readBlocks(children[wanted[k]].blocks, 0);
      if (endsRead(code)) return code;
    }
    out = composeText(source, children);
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
  // Asked before the test for blocks, so that its request travels with them.
  SelectionAsked asked = askSelectionAndCaret(accessible_.get());
  // A text of blocks holds neither caret nor selection itself: its blocks do.
  std::optional<JoinedBlocks> blocks;
  if (Error code = joinedBlocks(blocks, true)) return failed(code);
  if (blocks) {
    if (!blocks->selection) return failed(kNoValue);
    return valueReply(
        Value(unitSlice(blocks->text, blocks->selection->location, blocks->selection->length)));
  }
  int start = 0;
  int end = 0;
  if (Error code = selectionOrCaret(std::move(asked), start, end)) return failed(code);
  std::string selected;
  if (start < end) {
    if (Error code = text(start, end, selected)) return failed(code);
  }
  return valueReply(Value(std::move(selected)));
}

Reply AccessibleElement::selectedRange() {
  if (!offers(kTextInterface)) return failed(kNoValue);
  SelectionAsked asked = askSelectionAndCaret(accessible_.get());
  std::optional<JoinedBlocks> blocks;
  if (Error code = joinedBlocks(blocks, true)) return failed(code);
  if (blocks) {
    if (!blocks->selection) return failed(kNoValue);
    return valueReply(Value(Range{blocks->selection->location, blocks->selection->length}));
  }
  int start = 0;
  int end = 0;
  if (Error code = selectionOrCaret(std::move(asked), start, end)) return failed(code);
  std::string prefix;
  if (end > 0) {
    if (Error code = text(0, end, prefix)) return failed(code);
  }
  std::int64_t location = utf16Offset(prefix, start);
  return valueReply(Value(Range{location, utf16Offset(prefix, end) - location}));
}

Reply AccessibleElement::characterCount() {
  std::optional<JoinedBlocks> blocks;
  if (Error code = joinedBlocks(blocks)) return failed(code);
  if (blocks) {
    return valueReply(Value(static_cast<double>(focuscope::text::utf16Length(blocks->text))));
  }
  std::string content;
  if (Error code = text(0, -1, content)) return failed(code);
  return valueReply(Value(static_cast<double>(focuscope::text::utf16Length(content))));
}

Reply AccessibleElement::visibleRange() {
  if (!offers(kTextInterface) || !offers(kComponentInterface)) {
    return failed(kNoValue);
  }
  // The points of a text of blocks fall on its blocks' characters: the
  // blocks tell what is on screen.
  std::optional<JoinedBlocks> blocks;
  if (Error code = joinedBlocks(blocks)) return failed(code);
  if (blocks) return valueReply(Value(Range{blocks->visible.location, blocks->visible.length}));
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
  std::optional<JoinedBlocks> blocks;
  if (Error code = joinedBlocks(blocks)) return failed(code);
  if (blocks) {
    if (focuscope::text::utf16Length(blocks->text) < endUnits) return failed(kIllegalArgument);
    return valueReply(Value(unitSlice(blocks->text, range->location, range->length)));
  }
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
