#include "atspi/errors.h"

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

Error finishBusRequest(DBusError& failure) {
  ++requests;
  if (!dbus_error_is_set(&failure)) return kSuccess;
  Error code = kCannotComplete;
  for (const char* part : {failure.name, failure.message}) {
    std::string_view text = part ? part : "";
    for (std::string_view marker : kGoneMarkers) {
      if (text.find(marker) != std::string_view::npos) code = kInvalidElement;
    }
  }
  dbus_error_free(&failure);
  return code;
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
