#include "platform/linux/atspi/connection.h"

#include <cstdlib>

#include "platform/linux/session_bus.h"

namespace ax::atspi {
namespace {

DBusConnection* connection = nullptr;

// The address the session bus's accessibility service tells; absent without
// a session bus or that service. The session bus is the user's own: none is
// started for the asking.
std::optional<std::string> sessionBusAddress(int timeoutMs) {
  sessionbus::Connection session = sessionbus::connectSessionBus(timeoutMs);
  if (!session) return std::nullopt;
  sessionbus::Message call =
      sessionbus::methodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  sessionbus::Message reply = sessionbus::callAndWait(session.get(), call.get(), timeoutMs, "s");
  const char* text = nullptr;
  if (!reply ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) ||
      !text || !*text) {
    return std::nullopt;
  }
  return std::string(text);
}

}  // namespace

std::optional<std::string> locateAccessibilityBus(const std::optional<std::string>& x11Address,
                                                  int timeoutMs) {
  const char* given = std::getenv("AT_SPI_BUS_ADDRESS");
  if (given && *given) return std::string(given);
  if (x11Address && !x11Address->empty()) return x11Address;
  return sessionBusAddress(timeoutMs);
}

bool connectAccessibilityBus(const std::string& address) {
  if (connection) return true;
  DBusError failure;
  dbus_error_init(&failure);
  DBusConnection* opened = dbus_connection_open_private(address.c_str(), &failure);
  dbus_error_free(&failure);
  if (!opened) return false;
  // A bus that goes away fails the requests under way; it never ends the
  // process (libdbus's default for a bus connection).
  dbus_connection_set_exit_on_disconnect(opened, FALSE);
  if (!dbus_bus_register(opened, &failure)) {
    dbus_error_free(&failure);
    dbus_connection_close(opened);
    dbus_connection_unref(opened);
    return false;
  }
  connection = opened;
  return true;
}

DBusConnection* accessibilityBus() { return connection; }

void dropUnasked() {
  if (!connection) return;
  // No handler is registered: what is dispatched is dropped, and an answer
  // to a request still waited for completes that request.
  while (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS) {
    dbus_connection_dispatch(connection);
  }
}

}  // namespace ax::atspi
