#include "atspi/children.h"

#include <dbus/dbus.h>

#include "atspi/app_cache.h"
#include "atspi/bus_call.h"
#include "atspi/errors.h"

namespace ax::atspi {

PendingCall askChildren(const ObjectReference* parent, int timeoutMs) {
  return PendingCall::send(busOf(parent), objectCall(parent, iface::kAccessible, "GetChildren"),
                           timeoutMs);
}

Error takeChildren(const ObjectReference* parent, PendingCall& asked, std::vector<Handle>& out) {
  out.clear();
  if (!asked) return kNoValue;
  Message reply;
  if (Error code = asked.take(reply)) return code;
  std::vector<ObjectReference> children;
  Error code = referencesOf(reply.get(), children) ? kSuccess : kNoValue;
  // The first children up to the cap; an application that lists more is
  // not walked further.
  if (children.size() > kMaxChildren) children.resize(kMaxChildren);
  for (const ObjectReference& child : children) {
    if (code != kSuccess) break;
    if (child.busName != parent->busName) {
      // A child in another application (an embedded one): asked for child by
      // child, as such children always were.
      code = kNoValue;
    } else if (Handle handle = handleFor(child)) {
      out.push_back(std::move(handle));
    }
  }
  if (code != kSuccess) out.clear();
  return code;
}

Error childrenInOneRequest(const ObjectReference* parent, int timeoutMs, std::vector<Handle>& out) {
  PendingCall asked = askChildren(parent, timeoutMs);
  return takeChildren(parent, asked, out);
}

}  // namespace ax::atspi
