#include "platform/linux/atspi/children.h"

#include <dbus/dbus.h>

#include <string>
#include <string_view>

#include "platform/linux/atspi/bus_call.h"
#include "platform/linux/atspi/errors.h"

namespace ax::atspi {
namespace {

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";

}  // namespace

PendingCall askChildren(AtspiAccessible* parent, int timeoutMs) {
  const AtspiObject* object = ATSPI_OBJECT(parent);
  AtspiApplication* app = object->app;
  if (!app || !app->bus_name || !object->path) return {};
  return PendingCall::send(busOf(parent), objectCall(parent, kAccessibleInterface, "GetChildren"),
                           timeoutMs);
}

Error takeChildren(AtspiAccessible* parent, PendingCall& asked,
                   std::vector<Ref<AtspiAccessible>>& out) {
  out.clear();
  if (!asked) return kNoValue;
  Message reply;
  if (Error code = asked.take(reply)) return code;
  AtspiApplication* app = ATSPI_OBJECT(parent)->app;
  std::vector<ObjectReference> children;
  Error code = referencesOf(reply.get(), children) ? kSuccess : kNoValue;
  for (const ObjectReference& child : children) {
    if (code != kSuccess) break;
    if (child.busName != app->bus_name) {
      // A child in another application (an embedded one) needs AT-SPI's
      // own lookup.
      code = kNoValue;
    } else if (child.path != kNullPath) {
      out.emplace_back(_atspi_accessible_new(app, child.path.c_str()));
    }
  }
  if (code != kSuccess) out.clear();
  return code;
}

Error childrenInOneRequest(AtspiAccessible* parent, int timeoutMs,
                           std::vector<Ref<AtspiAccessible>>& out) {
  PendingCall asked = askChildren(parent, timeoutMs);
  return takeChildren(parent, asked, out);
}

bool sameObject(AtspiAccessible* a, AtspiAccessible* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const AtspiObject* first = ATSPI_OBJECT(a);
  const AtspiObject* second = ATSPI_OBJECT(b);
  return first->app == second->app && first->path && second->path &&
         std::string_view(first->path) == second->path;
}

}  // namespace ax::atspi
