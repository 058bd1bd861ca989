// The children of an object in one request (org.a11y.atspi.Accessible
// GetChildren), where AT-SPI's client library asks for the count and then
// for each child: for an application without a cache or a collection
// (KTextEditor, GTK 4), this halves the requests of a walk. Main thread only.
#pragma once

#include <atspi/atspi.h>

#include <vector>

#include "ax/element.h"
#include "platform/linux/atspi/bus_call.h"
#include "platform/linux/atspi/gobject_ref.h"

namespace ax::atspi {

// The children of `parent` in order, asked for in one request bounded by
// `timeoutMs`. -25205 (no value) when the application does not offer the
// method or a child lives in another application (then the caller asks
// child by child); -25202 when `parent` or its application is gone; -25204
// when the application does not answer in time.
Error childrenInOneRequest(AtspiAccessible* parent, int timeoutMs,
                           std::vector<Ref<AtspiAccessible>>& out);
// The same in two steps: the request sent (empty when it cannot be made),
// and its answer taken, with the same results.
PendingCall askChildren(AtspiAccessible* parent, int timeoutMs);
Error takeChildren(AtspiAccessible* parent, PendingCall& asked,
                   std::vector<Ref<AtspiAccessible>>& out);

// Whether two handles name the same object. The handles made above are not
// registered with AT-SPI's client library, which makes a handle of its own
// when it later meets the object (as a parent, say): one object can then have
// two handles, and only its application and path tell.
bool sameObject(AtspiAccessible* a, AtspiAccessible* b);

}  // namespace ax::atspi
