// The attribute readers: each turns one request (two for axFrame and
// frontWindow) into a plain value and never fails loudly. Whatever goes wrong
// (unsupported attribute, time-out, vanished element, odd kind) gives absent,
// or an empty list / empty text where the result is not optional. They never
// retry, cache, trim or normalise.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ax/element.h"
#include "ax/geometry.h"

namespace ax {

// The attributes of one batched read; texts are empty when missing or not
// text, the frame follows the rule of axFrame.
struct BatchAttrs {
  std::string role;
  std::string title;
  std::string desc;
  std::string value;
  std::string help;
  std::optional<Rect> frame;
};

// The value on success (absent when the application gave none); absent on any
// error code.
std::optional<Value> axValue(const Element& element, std::string_view name);
// The text unchanged (possibly empty) when the value is text, else absent.
std::optional<std::string> axString(const Element& element, std::string_view name);
// "AXChildren" when it is a list of elements only, else the empty list.
std::vector<Element> axChildren(const Element& element);
// The rule of axChildren applied to a value already read: the entries when it
// is a list of elements only, else the empty list.
std::vector<Element> elementsOf(const Value& value);
std::optional<std::string> axRole(const Element& element);
// "AXSubrole" for the secure test: its text, or empty when the element has
// none (unsupported, no value, not text); absent when the read itself failed
// (a time-out, a gone element, any other error), so that the caller can
// treat a control it cannot tell from a password field as one.
std::optional<std::string> axSubroleForSecureTest(const Element& element);
// "AXPosition" and "AXSize" as a rectangle, present only when both are packed
// values and width and height are both greater than 0. The size is not asked
// for when the position is missing.
std::optional<Rect> axFrame(const Element& element);
// "AXFocusedWindow" of the application element, else the first of "AXWindows".
std::optional<Element> frontWindow(const Element& application);
// A packed range with location >= 0, length >= 0 and no overflow of their sum.
std::optional<Range> axTextRange(const Element& element, std::string_view name);
// The seven attributes of batchAttrNames in one request; absent when the
// request fails or answers a list of another length.
std::optional<BatchAttrs> batchRead(const Element& element);

// What tells a secure control and what lies below an element: its role and
// subrole (each empty when missing or not text) and, when asked for, its
// children.
struct ElementHead {
  std::string role;
  std::string subrole;
  // The subrole's read failed for another reason than its absence (a
  // time-out, a gone element): whether the control is secure is unknown.
  bool subroleUnreadable = false;
  // Present when asked for and read with role and subrole (the rule of
  // elementsOf); absent after single reads.
  std::optional<std::vector<Element>> children;
};

// Whether nothing of the element's text may be read: a secure control
// (isSecureControl), or one that can hold a secret (canHoldSecret) whose
// subrole could not be read.
bool mayHoldSecret(const ElementHead& head);

// Role, subrole and, when `withChildren`, "AXChildren" in one request, so that
// a secure control is known before anything else of it is asked for, at the
// cost of one request. When that request fails or answers a list of another
// length, role and subrole by one request each (children absent): a failed
// multiple read does not mean the single ones fail.
ElementHead readHead(const Element& element, bool withChildren);

// The frame rule shared by axFrame and batchRead: both values must be packed;
// an unpack of the wrong kind gives zeros; present only with positive size.
std::optional<Rect> frameFrom(const Value& position, const Value& size);

}  // namespace ax

namespace ax {

// "AXFocusedUIElement" of an application element when it is an element.
std::optional<Element> focusedUIElement(const Element& application);

struct WindowAndFocus {
  std::optional<Element> window;
  std::optional<Element> focused;
};

// frontWindow and focusedUIElement of an application element, with
// "AXFocusedWindow" and "AXFocusedUIElement" asked for in one request, so that
// a slow application costs one request fewer; "AXWindows" only when that gives
// no focused window. When the one request fails (or answers a list of another
// length), frontWindow and then focusedUIElement by single requests.
WindowAndFocus frontWindowAndFocus(const Element& application);

}  // namespace ax
