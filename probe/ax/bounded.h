// Requests bounded by a deadline: a view of an application's elements through
// which no request starts once the deadline has passed, and none runs past it
// by more than a few milliseconds.
#pragma once

#include <memory>

#include "ax/desktop.h"
#include "ax/element.h"

namespace ax {

// Admits requests while time is left before `deadline` (on the desktop's
// clock) and keeps the messaging timeout of `application` at no more than the
// time left: `ceilingSeconds` while more than that remains, then lowered as
// the deadline nears (never below kMinRequestTimeout, and left alone while it
// exceeds the time left by at most kTimeoutSlack, so that a capture lowers it
// a few dozen times at most). The application element's timeout bounds every
// element of that application that has none of its own. Main thread.
class RequestBound {
 public:
  static constexpr Duration kTimeoutSlack = std::chrono::milliseconds(5);
  static constexpr Duration kMinRequestTimeout = std::chrono::milliseconds(1);

  RequestBound(Desktop& desktop, Instant deadline, Element application, float ceilingSeconds);
  // Puts the application's timeout back to the ceiling when it was lowered.
  ~RequestBound();
  RequestBound(const RequestBound&) = delete;
  RequestBound& operator=(const RequestBound&) = delete;

  // Whether a request may start now (strictly before the deadline); when it
  // may, the application's timeout has been brought within the time left.
  bool admit();

 private:
  Desktop& desktop_;
  Instant deadline_;
  Element application_;
  float ceilingSeconds_;
  float currentSeconds_;
};

// A handle on `element` whose every request first asks `bound` to admit it: a
// request not admitted is not made and fails with kCannotComplete. Elements in
// its answers (values, lists, batched entries) come wrapped the same way, so
// everything reached from it is bounded. Setting the messaging timeout passes
// through unchecked.
Element boundedElement(const Element& element, std::shared_ptr<RequestBound> bound);

}  // namespace ax
