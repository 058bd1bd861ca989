#include "platform/linux/atspi/children.h"

#include <dbus/dbus.h>

#include <string>
#include <string_view>

#include "platform/linux/atspi/bus_call.h"
#include "platform/linux/atspi/errors.h"

namespace ax::atspi {
namespace {

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
// AT-SPI's reference to no object.
constexpr std::string_view kNullPath = "/org/a11y/atspi/null";

}  // namespace

Error childrenInOneRequest(AtspiAccessible* parent, int timeoutMs,
                           std::vector<Ref<AtspiAccessible>>& out) {
  out.clear();
  const AtspiObject* object = ATSPI_OBJECT(parent);
  AtspiApplication* app = object->app;
  if (!app || !app->bus_name || !object->path) return kNoValue;
  DBusConnection* bus = busOf(parent);
  Message call = objectCall(parent, kAccessibleInterface, "GetChildren");
  if (!bus || !call) return kNoValue;
  DBusError failure;
  dbus_error_init(&failure);
  Message owned(dbus_connection_send_with_reply_and_block(bus, call.get(), timeoutMs, &failure));
  bool unknownMethod = isUnknownMethod(failure);
  if (unknownMethod) dbus_error_free(&failure);
  if (Error code = finishBusRequest(failure)) return code;
  DBusMessage* reply = owned.get();
  if (unknownMethod || !reply) return kNoValue;
  std::vector<ObjectReference> children;
  Error code = referencesOf(reply, children) ? kSuccess : kNoValue;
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

bool sameObject(AtspiAccessible* a, AtspiAccessible* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const AtspiObject* first = ATSPI_OBJECT(a);
  const AtspiObject* second = ATSPI_OBJECT(b);
  return first->app == second->app && first->path && second->path &&
         std::string_view(first->path) == second->path;
}

}  // namespace ax::atspi
