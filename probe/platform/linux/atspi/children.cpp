#include "platform/linux/atspi/children.h"

#include <dbus/dbus.h>

#include <string>
#include <string_view>

#include "platform/linux/atspi/bus_call.h"
#include "platform/linux/atspi/errors.h"

namespace ax::atspi {
namespace {

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* kChildrenSignature = "a(so)";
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
  Error code = kSuccess;
  if (std::string_view(dbus_message_get_signature(reply)) != kChildrenSignature) code = kNoValue;
  DBusMessageIter top;
  DBusMessageIter items;
  if (code == kSuccess && dbus_message_iter_init(reply, &top)) {
    dbus_message_iter_recurse(&top, &items);
    while (code == kSuccess && dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
      DBusMessageIter reference;
      dbus_message_iter_recurse(&items, &reference);
      const char* busName = nullptr;
      const char* path = nullptr;
      dbus_message_iter_get_basic(&reference, &busName);
      dbus_message_iter_next(&reference);
      dbus_message_iter_get_basic(&reference, &path);
      if (!busName || !path || std::string_view(busName) != app->bus_name) {
        // A child in another application (an embedded one) needs AT-SPI's
        // own lookup.
        code = kNoValue;
      } else if (std::string_view(path) != kNullPath) {
        out.emplace_back(_atspi_accessible_new(app, path));
      }
      dbus_message_iter_next(&items);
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
