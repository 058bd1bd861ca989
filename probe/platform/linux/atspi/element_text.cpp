// The text attributes of AccessibleElement. AT-SPI counts offsets in code
// points, the interface in UTF-16 code units: each conversion reads the text
// up to the offsets concerned.
#include <cctype>
#include <climits>

#include "platform/linux/atspi/children.h"
#include "platform/linux/atspi/element.h"
#include "platform/linux/atspi/errors.h"
#include "platform/linux/atspi/requests.h"
#include "platform/linux/atspi/roles.h"
#include "platform/linux/atspi/text_offsets.h"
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

// U+FFFC OBJECT REPLACEMENT CHARACTER in UTF-8.
constexpr std::string_view kEmbedded = "\xEF\xBF\xBC";

// Whether a text is embedded characters alone (at least one), with nothing
// but white space beside them: an object of blocks.
bool blocksOnly(std::string_view raw) {
  bool any = false;
  for (std::size_t at = 0; at < raw.size();) {
    if (raw.compare(at, kEmbedded.size(), kEmbedded) == 0) {
      any = true;
      at += kEmbedded.size();
    } else if (std::isspace(static_cast<unsigned char>(raw[at]))) {
      ++at;
    } else {
      return false;
    }
  }
  return any;
}

// A block's caret and its part of the selection, as asked for ahead.
struct AskedPlace {
  PendingCall selection;
  PendingCall caret;
};

AskedPlace askPlace(const ObjectReference* accessible) {
  AskedPlace asked;
  DBusConnection* bus = busOf(accessible);
  Message call = objectCall(accessible, iface::kText, "GetSelection");
  dbus_int32_t first = 0;
  if (bus && call &&
      dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &first, DBUS_TYPE_INVALID)) {
    asked.selection = PendingCall::send(bus, call, processTimeoutMs());
  }
  if (bus) {
    asked.caret = PendingCall::send(bus, propertyCall(accessible, iface::kText, "CaretOffset"),
                                    processTimeoutMs());
  }
  return asked;
}

// Their answers into the block; a part that cannot be read is left out
// (no caret, no selection there).
void takePlace(AskedPlace& asked, Block& block) {
  Message reply;
  dbus_int32_t from = 0;
  dbus_int32_t to = 0;
  if (asked.selection && asked.selection.take(reply) == kSuccess &&
      dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to,
                            DBUS_TYPE_INVALID)) {
    block.selectionStart = from;
    block.selectionEnd = to;
  }
  if (asked.caret && asked.caret.take(reply) == kSuccess) {
    block.caret = variantInt(reply.get()).value_or(-1);
  }
}

// The code points of `text` in a range of UTF-16 units.
std::string unitSlice(std::string_view text, std::int64_t location, std::int64_t length) {
  return codePointSlice(text, codePointOffset(text, location),
                        codePointOffset(text, location + length));
}

}  // namespace

Error AccessibleElement::blockText(const JoinedBlocks*& out, bool fresh) {
  out = nullptr;
  if (!madeOfBlocks_) {
    madeOfBlocks_ = false;
    bool editable = false;
    if (!offers(kTextInterface)) return kSuccess;
    if (Error code = hasState(ATSPI_STATE_EDITABLE, editable)) return code;
    if (!editable) return kSuccess;
    std::string raw;
    if (Error code = text(0, -1, raw)) return code;
    madeOfBlocks_ = blocksOnly(raw);
  }
  if (!*madeOfBlocks_) return kSuccess;
  if (!blocks_ || fresh) {
    std::vector<Block> blocks;
    if (Error code = readBlocks(blocks, 0)) return code;
    blocks_ = joinBlocks(blocks);
  }
  out = &*blocks_;
  return kSuccess;
}

Error AccessibleElement::readBlocks(std::vector<Block>& out, int depth) {
  // Asked afresh: a held handle (the watcher's) sees paragraphs come and go.
  std::vector<Handle> fresh;
  Handles children;
  Error code = childrenInOneRequest(accessible_.get(), processTimeoutMs(), fresh);
  if (code == kSuccess) {
    for (Handle& child : fresh) children.push_back(sibling(std::move(child)));
  } else if (code == kNoValue) {
    const Handles* known = nullptr;
    if (Error failure = childHandles(known)) return failure;
    children = *known;
  } else {
    return code;
  }
  if (children.size() > kMaxChildren) children.resize(kMaxChildren);
  // Their structure first, all at once (the secure test comes before any
  // text); then each readable block's text, caret and selection, all at once.
  if (link_) {
    for (const std::shared_ptr<AccessibleElement>& child : children) {
      askStructureAhead(child->accessible_.get(), *link_, true);
    }
  }
  std::vector<std::optional<AskedPlace>> asked(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!requestTimeLeft()) return kCannotComplete;
    AccessibleElement& child = *children[i];
    AtspiRole childRole{};
    if (child.role(childRole) != kSuccess || isSecureRole(childRole) ||
        !child.offers(kTextInterface)) {
      continue;
    }
    if (!child.pendingText_) {
      Message call = objectCall(child.accessible_.get(), iface::kText, "GetText");
      dbus_int32_t start = 0;
      dbus_int32_t end = -1;
      if (call && dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32,
                                           &end, DBUS_TYPE_INVALID)) {
        child.pendingText_ =
            PendingCall::send(busOf(child.accessible_.get()), call, processTimeoutMs());
      }
    }
    asked[i] = askPlace(child.accessible_.get());
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!asked[i]) continue;
    if (!requestTimeLeft()) return kCannotComplete;
    AccessibleElement& child = *children[i];
    Block block;
    std::string composed;
    if (Error failure = child.inlineText(composed, 1, &block)) {
      if (failure == kInvalidElement || failure == kCannotComplete) return failure;
      continue;
    }
    if (blocksOnly(block.raw)) {
      // A block of blocks (a list, a quote): its blocks in its place.
      if (depth < 2) {
        if (Error failure = child.readBlocks(out, depth + 1)) return failure;
      }
      continue;
    }
    takePlace(*asked[i], block);
    bool isHidden = false;
    block.showing = child.hidden(isHidden) != kSuccess || !isHidden;
    out.push_back(std::move(block));
  }
  return kSuccess;
}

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

Error AccessibleElement::inlineText(std::string& out, int depth, Block* block) {
  std::string raw;
  if (Error code = text(0, -1, raw)) return code;
  inlineKnown_ = true;
  inlined_.clear();
  if (block) {
    block->raw = raw;
    block->inserts.clear();
  }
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
        if (!requestTimeLeft()) return kCannotComplete;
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
    // The blocks of an editable text (the paragraphs of a rich-text editor)
    // are its text, read as one (blocks.h) and no elements of their own.
    bool editable = false;
    if (depth == 0 && !block && !madeOfBlocks_ &&
        hasState(ATSPI_STATE_EDITABLE, editable) == kSuccess) {
      madeOfBlocks_ = editable;
    }
    const JoinedBlocks* joined = nullptr;
    const Handles* handles = nullptr;
    if (depth == 0 && !block && madeOfBlocks_ && *madeOfBlocks_) {
      if (Error code = blockText(joined, true)) return code;
      if (Error code = childHandles(handles)) return code;
      for (const std::shared_ptr<AccessibleElement>& child : *handles) {
        inlined_.push_back(child->accessible_.get());
      }
      out = joined->text;
      return kSuccess;
    }
    // Any other object's blocks are elements of their own and read their own
    // text: the characters that stand for them carry none.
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
      if (!requestTimeLeft()) return kCannotComplete;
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
    if (!requestTimeLeft()) return kCannotComplete;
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
      if (block) block->inserts.push_back(childText);
      out += childText;
      inlined_.push_back(child->accessible_.get());
    } else {
      if (block) block->inserts.emplace_back(kEmbedded);
      out.append(kEmbedded);
    }
  }
  out.append(raw, from, std::string::npos);
  return kSuccess;
}

Reply AccessibleElement::selectedText() {
  if (!offers(kTextInterface)) return failed(kNoValue);
  const JoinedBlocks* blocks = nullptr;
  if (Error code = blockText(blocks)) return failed(code);
  if (blocks) {
    if (!blocks->selection) return failed(kNoValue);
    return valueReply(
        Value(unitSlice(blocks->text, blocks->selection->location, blocks->selection->length)));
  }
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
  const JoinedBlocks* blocks = nullptr;
  if (Error code = blockText(blocks)) return failed(code);
  if (blocks) {
    if (!blocks->selection) return failed(kNoValue);
    return valueReply(Value(Range{blocks->selection->location, blocks->selection->length}));
  }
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
  const JoinedBlocks* blocks = nullptr;
  if (Error code = blockText(blocks)) return failed(code);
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
  const JoinedBlocks* blocks = nullptr;
  if (Error code = blockText(blocks)) return failed(code);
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
  const JoinedBlocks* blocks = nullptr;
  if (Error code = blockText(blocks)) return failed(code);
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
