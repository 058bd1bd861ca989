#include "platform/linux/atspi/errors.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace ax::atspi {
namespace {

std::int64_t requests = 0;

// D-Bus errors that mean the object or its application no longer exists.
constexpr std::array<std::string_view, 5> kGoneMarkers = {
    "UnknownObject", "ServiceUnknown", "was not provided by any", "Disconnected", "does not exist"};

}  // namespace

Error finishRequest(GError*& error) {
  ++requests;
  if (error == nullptr) return kSuccess;
  Error code = kCannotComplete;
  std::string_view message = error->message ? error->message : "";
  for (std::string_view marker : kGoneMarkers) {
    if (message.find(marker) != std::string_view::npos) code = kInvalidElement;
  }
  g_clear_error(&error);
  return code;
}

Error finishBusRequest(DBusError& failure) {
  GError* error = nullptr;
  if (dbus_error_is_set(&failure)) {
    // Named as AT-SPI names its own failures, for the one conversion above.
    std::string message = std::string(failure.name ? failure.name : "") + ": " +
                          (failure.message ? failure.message : "");
    g_set_error_literal(&error, g_quark_from_static_string("focuscope-atspi-bus"), 0,
                        message.c_str());
    dbus_error_free(&failure);
  }
  return finishRequest(error);
}

bool isUnknownMethod(const DBusError& failure) {
  return dbus_error_has_name(&failure, DBUS_ERROR_UNKNOWN_METHOD) ||
         dbus_error_has_name(&failure, DBUS_ERROR_UNKNOWN_INTERFACE);
}

std::int64_t requestCount() { return requests; }

[[gnu::noinline]] Reply valueReply(Value value) {
  Reply reply;
  reply.value.emplace(std::move(value));
  return reply;
}

}  // namespace ax::atspi
