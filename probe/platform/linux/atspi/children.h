// The children of an object in one request (org.a11y.atspi.Accessible
// GetChildren), rather than its count and then each child: for an
// application without a cache or a collection (KTextEditor, GTK 4), this
// halves the requests of a walk. Main thread only.
#pragma once

#include <vector>

#include "atspi/bus_call.h"
#include "ax/element.h"

namespace ax::atspi {

// The children of `parent` in order, asked for in one request bounded by
// `timeoutMs`. -25205 (no value) when the application does not offer the
// method or a child lives in another application (then the caller asks
// child by child); -25202 when `parent` or its application is gone; -25204
// when the application does not answer in time.
Error childrenInOneRequest(const ObjectReference* parent, int timeoutMs, std::vector<Handle>& out);
// The same in two steps: the request sent (empty when it cannot be made),
// and its answer taken, with the same results.
PendingCall askChildren(const ObjectReference* parent, int timeoutMs);
Error takeChildren(const ObjectReference* parent, PendingCall& asked, std::vector<Handle>& out);

}  // namespace ax::atspi
