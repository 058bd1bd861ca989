#include "ax/readers.h"

#include <array>
#include <span>

#include "ax/attributes.h"
#include "ax/secure.h"
#include "tables.h"

namespace ax {

std::optional<Value> axValue(const Element& element, std::string_view name) {
  Reply reply = element.copy(name);
  if (reply.error != kSuccess) return std::nullopt;
  return std::move(reply.value);
}

std::optional<std::string> axString(const Element& element, std::string_view name) {
  std::optional<Value> value = axValue(element, name);
  if (!value) return std::nullopt;
  if (std::string* text = std::get_if<std::string>(&value->data)) return std::move(*text);
  return std::nullopt;
}

namespace {

// A failed read that says the attribute is absent, not that it could not be
// read.
bool isAbsence(Error error) { return error == kAttributeUnsupported || error == kNoValue; }

}  // namespace

std::optional<std::string> axSubroleForSecureTest(const Element& element) {
  Reply reply = element.copy(attr::kSubrole);
  if (reply.error != kSuccess) {
    if (isAbsence(reply.error)) return std::string();
    return std::nullopt;
  }
  if (reply.value && reply.value->text()) return *reply.value->text();
  return std::string();
}

bool mayHoldSecret(const ElementHead& head) {
  // A failed subrole read hides a control that may be a password field, not
  // a container: what lies below it is judged node by node.
  return isSecureControl(head.role, head.subrole) ||
         (head.subroleUnreadable && canHoldSecret(head.role));
}

std::vector<Element> axChildren(const Element& element) {
  std::optional<Value> value = axValue(element, attr::kChildren);
  if (!value) return {};
  return elementsOf(*value);
}

std::vector<Element> elementsOf(const Value& value) {
  std::vector<Element> children;
  if (!value.list()) return children;
  children.reserve(value.list()->size());
  for (const Value& entry : *value.list()) {
    const Element* child = entry.element();
    if (!child) return {};
    children.push_back(*child);
  }
  return children;
}

std::optional<std::string> axRole(const Element& element) { return axString(element, attr::kRole); }

std::optional<Rect> frameFrom(const Value& position, const Value& size) {
  if (!position.isPacked() || !size.isPacked()) return std::nullopt;
  Point origin;
  if (const Point* p = position.point()) origin = *p;
  Size extent;
  if (const Size* s = size.size()) extent = *s;
  // Written so that a NaN width or height fails the test.
  if (!(extent.width > 0) || !(extent.height > 0)) return std::nullopt;
  return Rect{origin.x, origin.y, extent.width, extent.height};
}

std::optional<Rect> axFrame(const Element& element) {
  std::optional<Value> position = axValue(element, attr::kPosition);
  if (!position) return std::nullopt;
  std::optional<Value> size = axValue(element, attr::kSize);
  if (!size) return std::nullopt;
  return frameFrom(*position, *size);
}

namespace {

// The first of "AXWindows" when it is a list of elements only.
std::optional<Element> firstWindow(const Element& application) {
  std::optional<Value> windows = axValue(application, attr::kWindows);
  if (!windows || !windows->list()) return std::nullopt;
  const List& list = *windows->list();
  for (const Value& entry : list) {
    if (!entry.element()) return std::nullopt;
  }
  if (list.empty()) return std::nullopt;
  return *list.front().element();
}

}  // namespace

std::optional<Element> frontWindow(const Element& application) {
  if (std::optional<Value> focused = axValue(application, attr::kFocusedWindow)) {
    if (const Element* window = focused->element()) return *window;
  }
  return firstWindow(application);
}

std::optional<Range> axTextRange(const Element& element, std::string_view name) {
  std::optional<Value> value = axValue(element, name);
  if (!value) return std::nullopt;
  const Range* range = value->range();
  if (!range) return std::nullopt;
  if (range->location < 0 || range->length < 0) return std::nullopt;
  if (range->location > INT64_MAX - range->length) return std::nullopt;
  return *range;
}

std::optional<BatchAttrs> batchRead(const Element& element) {
  std::vector<Value> values;
  if (element.copyMultiple(focuscope::batchAttrNames, values) != kSuccess) return std::nullopt;
  if (values.size() != focuscope::batchAttrNames.size()) return std::nullopt;
  auto str = [&](std::size_t index) -> std::string {
    if (std::string* text = std::get_if<std::string>(&values[index].data)) return std::move(*text);
    return {};
  };
  BatchAttrs batch;
  batch.role = str(0);
  batch.title = str(1);
  batch.desc = str(2);
  batch.value = str(3);
  batch.help = str(4);
  batch.frame = frameFrom(values[5], values[6]);
  return batch;
}

ElementHead readHead(const Element& element, bool withChildren) {
  static constexpr std::array<std::string_view, 3> kNames = {attr::kRole, attr::kSubrole,
                                                             attr::kChildren};
  std::span<const std::string_view> names(kNames.data(), withChildren ? 3 : 2);
  ElementHead head;
  std::vector<Value> values;
  if (element.copyMultiple(names, values) == kSuccess && values.size() == names.size()) {
    if (const std::string* text = values[0].text()) head.role = *text;
    if (const std::string* text = values[1].text()) head.subrole = *text;
    if (const auto* failed = std::get_if<Unreadable>(&values[1].data)) {
      head.subroleUnreadable = !isAbsence(failed->error);
    }
    if (withChildren) head.children = elementsOf(values[2]);
    return head;
  }
  head.role = axRole(element).value_or("");
  std::optional<std::string> subrole = axSubroleForSecureTest(element);
  head.subrole = subrole.value_or("");
  head.subroleUnreadable = !subrole;
  return head;
}

}  // namespace ax

namespace ax {

std::optional<Element> focusedUIElement(const Element& application) {
  std::optional<Value> value = axValue(application, attr::kFocusedUIElement);
  if (!value || !value->element()) return std::nullopt;
  return *value->element();
}

WindowAndFocus frontWindowAndFocus(const Element& application) {
  static constexpr std::array<std::string_view, 2> kNames = {attr::kFocusedWindow,
                                                             attr::kFocusedUIElement};
  std::vector<Value> values;
  if (application.copyMultiple(kNames, values) != kSuccess || values.size() != kNames.size()) {
    std::optional<Element> window = frontWindow(application);
    return {std::move(window), focusedUIElement(application)};
  }
  WindowAndFocus out;
  if (const Element* focused = values[1].element()) out.focused = *focused;
  if (const Element* window = values[0].element()) {
    out.window = *window;
  } else {
    out.window = firstWindow(application);
  }
  return out;
}

}  // namespace ax
