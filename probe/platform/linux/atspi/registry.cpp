#include "atspi/registry.h"

#include <dbus/dbus.h>

#include <memory>

#include "atspi/bus_call.h"
#include "atspi/connection.h"
#include "atspi/errors.h"

namespace ax::atspi {
namespace {

constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

// The registry's applications (the bus names of its (bus name, path)
// children) and the registry's unique name.
Error registeredNames(DBusConnection* bus, int timeoutMs, std::string& registry,
                      std::vector<std::string>& out) {
  Message call =
      common::dbus::methodCall(kRegistryName, kRootPath, iface::kAccessible, "GetChildren");
  if (!call) return kCannotComplete;
  // Answered only by the registry's owner, whose unique name the bus daemon
  // tells once (connection.h).
  Message reply;
  if (Error code = PendingCall::send(bus, call, timeoutMs).take(reply)) return code;
  std::vector<ObjectReference> apps;
  if (!referencesOf(reply.get(), apps)) return kCannotComplete;
  const char* sender = dbus_message_get_sender(reply.get());
  registry = sender ? sender : "";
  for (ObjectReference& app : apps) {
    if (!app.busName.empty()) out.push_back(std::move(app.busName));
  }
  return kSuccess;
}

}  // namespace

Error registeredApplications(int timeoutMs, Registry& out) {
  out = {};
  DBusConnection* bus = accessibilityBus();
  if (!bus) return kCannotComplete;
  std::vector<std::string> names;
  if (Error code = registeredNames(bus, timeoutMs, out.busName, names)) return code;
  // One question to the bus daemon per application, all sent before the
  // first answer is read: the wait is one round trip, not one per name.
  std::vector<PendingCall> pending;
  for (const std::string& name : names) {
    Message call = common::dbus::methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                            "GetConnectionUnixProcessID", {name});
    pending.push_back(PendingCall::send(bus, call, timeoutMs));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    RegisteredApp app{names[i], 0};
    Message reply;
    // An application whose process the bus daemon does not tell (one that
    // left since the registry answered) is passed over, as the desktop's
    // listing passes it over. All were sent at once: their timeouts run
    // together, not one after another.
    if (pending[i].take(reply) == kSuccess) {
      DBusError failure;
      dbus_error_init(&failure);
      dbus_uint32_t pid = 0;
      if (dbus_message_get_args(reply.get(), &failure, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID)) {
        app.pid = pid;
      }
      dbus_error_free(&failure);
    }
    out.apps.push_back(std::move(app));
  }
  return kSuccess;
}

Handle applicationRoot(const std::string& busName) { return handleOn(busName, kRootPath); }

}  // namespace ax::atspi
