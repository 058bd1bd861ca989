// The accessibility interface as focuscope sees it: elements of other
// applications, their attributes read by name, and the platform's error codes.
// Backends implement ElementImpl; the core only ever holds ax::Element.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ax {

// Error codes as the platform reports them. 0 is success; callers that must
// tell failures apart (the watcher) compare against the named codes.
using Error = std::int32_t;
inline constexpr Error kSuccess = 0;
inline constexpr Error kFailure = -25200;
inline constexpr Error kIllegalArgument = -25201;
inline constexpr Error kInvalidElement = -25202;  // the element no longer exists
inline constexpr Error kCannotComplete = -25204;  // no answer, including a time-out
inline constexpr Error kAttributeUnsupported = -25205;
inline constexpr Error kParameterizedAttributeUnsupported = -25213;
inline constexpr Error kNoValue = -25212;

struct Point {
  double x = 0;
  double y = 0;
};
struct Size {
  double width = 0;
  double height = 0;
};
struct Range {
  std::int64_t location = 0;
  std::int64_t length = 0;
};

struct Value;
struct Reply;
struct SettableReply;
class ElementImpl;

// A reference-counted handle on one element of another application (copying
// it shares the element). Each call is one request to that application.
class Element {
 public:
  explicit Element(std::shared_ptr<ElementImpl> impl) : impl_(std::move(impl)) {}

  Reply copy(std::string_view name) const;
  // On success `values` holds one entry per name, in request order.
  Error copyMultiple(std::span<const std::string_view> names, std::vector<Value>& values) const;
  Reply copyParameterized(std::string_view name, const Value& parameter) const;
  SettableReply isSettable(std::string_view name) const;
  Error setMessagingTimeout(float seconds) const;
  // Says that a batched read of this element comes soon (ElementImpl).
  void expectBatchedRead() const;
  // Says that its role and children are read soon (ElementImpl).
  void expectRoleAndChildrenRead() const;

  ElementImpl& impl() const { return *impl_; }

 private:
  std::shared_ptr<ElementImpl> impl_;
};

// The entry a batched read puts where one attribute could not be read.
struct Unreadable {
  Error error = kNoValue;
};

using List = std::vector<Value>;

// A raw attribute value: an element, a list, text (UTF-8), a number, a packed
// point / size / range, or the unreadable marker of a batched read.
struct Value {
  std::variant<Element, List, std::string, double, Point, Size, Range, Unreadable> data;

  Value() : data(Unreadable{}) {}
  Value(Element e) : data(std::move(e)) {}
  Value(List l) : data(std::move(l)) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(double n) : data(n) {}
  Value(Point p) : data(p) {}
  Value(Size s) : data(s) {}
  Value(Range r) : data(r) {}
  Value(Unreadable u) : data(u) {}

  // Each accessor gives null when the value is of another kind.
  const Element* element() const { return std::get_if<Element>(&data); }
  const List* list() const { return std::get_if<List>(&data); }
  const std::string* text() const { return std::get_if<std::string>(&data); }
  const double* number() const { return std::get_if<double>(&data); }
  // Packed values; a packed value unpacks only as its own kind.
  bool isPacked() const {
    return std::holds_alternative<Point>(data) || std::holds_alternative<Size>(data) ||
           std::holds_alternative<Range>(data);
  }
  const Point* point() const { return std::get_if<Point>(&data); }
  const Size* size() const { return std::get_if<Size>(&data); }
  const Range* range() const { return std::get_if<Range>(&data); }
};

// What one request answers: the error code and, on success, the value (absent
// when the application answered success without a value).
struct Reply {
  Error error = kSuccess;
  std::optional<Value> value;
};

struct SettableReply {
  Error error = kSuccess;
  bool settable = false;
};

// One object of another application's accessibility tree, as a backend
// implements it. Every call may block up to the messaging timeout in force for
// the element. Called from one thread at a time.
class ElementImpl {
 public:
  virtual ~ElementImpl() = default;
  virtual Reply copyAttribute(std::string_view name) = 0;
  // On success `values` holds one entry per name, in request order; an
  // attribute that could not be read gives an Unreadable entry.
  virtual Error copyMultipleAttributes(std::span<const std::string_view> names,
                                       std::vector<Value>& values) = 0;
  virtual Reply copyParameterizedAttribute(std::string_view name, const Value& parameter) = 0;
  virtual SettableReply isAttributeSettable(std::string_view name) = 0;
  // Bounds later requests on this element; set on an application element, also
  // those on every element of that application without a timeout of its own;
  // set on the system-wide element, those on every element without one. A
  // backend whose platform knows only one timeout per process applies it to
  // the process. Local: asks nothing of the other application.
  virtual Error setMessagingTimeout(float seconds) = 0;
  // A hint that a batched read of this element comes soon: a backend may
  // send its requests now, without waiting, so that the answers of several
  // elements travel together, and answer the read from them. It asks for
  // nothing the read itself would not (never a secure field's text) and
  // fails silently: the read then asks as without the hint.
  virtual void expectBatchedRead() {}
  // The same for a read of the role and the children alone (a search of the
  // tree by role).
  virtual void expectRoleAndChildrenRead() {}
};

inline Reply Element::copy(std::string_view name) const { return impl_->copyAttribute(name); }
inline Error Element::copyMultiple(std::span<const std::string_view> names,
                                   std::vector<Value>& values) const {
  return impl_->copyMultipleAttributes(names, values);
}
inline Reply Element::copyParameterized(std::string_view name, const Value& parameter) const {
  return impl_->copyParameterizedAttribute(name, parameter);
}
inline SettableReply Element::isSettable(std::string_view name) const {
  return impl_->isAttributeSettable(name);
}
inline Error Element::setMessagingTimeout(float seconds) const {
  return impl_->setMessagingTimeout(seconds);
}
inline void Element::expectBatchedRead() const { impl_->expectBatchedRead(); }
inline void Element::expectRoleAndChildrenRead() const { impl_->expectRoleAndChildrenRead(); }

}  // namespace ax
