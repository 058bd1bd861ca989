#include "atspi/bus_call.h"

#include <string_view>

#include "atspi/connection.h"
#include "atspi/errors.h"

namespace ax::atspi {

bool sameObject(const ObjectReference* a, const ObjectReference* b) {
  if (a == b) return true;
  return a && b && a->busName == b->busName && a->path == b->path;
}

namespace {

// Whether a method call to `object` can be made: libdbus checks the names
// and ends the process on an invalid one, and a reference in an answer is
// the application's to make.
bool callable(const ObjectReference* object) {
  return object && dbus_validate_bus_name(object->busName.c_str(), nullptr) &&
         dbus_validate_path(object->path.c_str(), nullptr);
}

}  // namespace

DBusConnection* busOf(const ObjectReference* object) {
  return object ? accessibilityBus() : nullptr;
}

Message objectCall(const ObjectReference* object, const char* interface, const char* method) {
  if (!callable(object)) return nullptr;
  return common::dbus::methodCall(object->busName.c_str(), object->path, interface, method);
}

Message propertyCall(const ObjectReference* object, const char* interface, const char* property) {
  if (!callable(object)) return nullptr;
  return common::dbus::methodCall(object->busName.c_str(), object->path, DBUS_INTERFACE_PROPERTIES,
                                  "Get", {std::string(interface), std::string(property)});
}

namespace {

// The value inside an answer that holds one variant (a property read's);
// false for any other answer.
bool variantOf(DBusMessage* reply, DBusMessageIter& value) {
  const char* signature = reply ? dbus_message_get_signature(reply) : nullptr;
  if (!signature || std::string_view(signature) != "v") return false;
  DBusMessageIter top;
  dbus_message_iter_init(reply, &top);
  dbus_message_iter_recurse(&top, &value);
  return true;
}

}  // namespace

std::optional<std::string> variantText(DBusMessage* reply) {
  DBusMessageIter value;
  if (!variantOf(reply, value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING) {
    return std::nullopt;
  }
  const char* text = nullptr;
  dbus_message_iter_get_basic(&value, &text);
  return std::string(text ? text : "");
}

std::optional<std::int32_t> variantInt(DBusMessage* reply) {
  DBusMessageIter value;
  if (!variantOf(reply, value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_INT32) {
    return std::nullopt;
  }
  dbus_int32_t number = 0;
  dbus_message_iter_get_basic(&value, &number);
  return number;
}

std::optional<double> variantDouble(DBusMessage* reply) {
  DBusMessageIter value;
  if (!variantOf(reply, value) || dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_DOUBLE) {
    return std::nullopt;
  }
  double number = 0;
  dbus_message_iter_get_basic(&value, &number);
  return number;
}

ObjectReference referenceAt(DBusMessageIter& reference) {
  DBusMessageIter fields;
  dbus_message_iter_recurse(&reference, &fields);
  const char* busName = nullptr;
  const char* path = nullptr;
  dbus_message_iter_get_basic(&fields, &busName);
  dbus_message_iter_next(&fields);
  dbus_message_iter_get_basic(&fields, &path);
  return ObjectReference{busName ? busName : "", path ? path : ""};
}

std::optional<ObjectReference> variantReference(DBusMessage* reply) {
  DBusMessageIter value;
  if (!variantOf(reply, value)) return std::nullopt;
  const char* inner = dbus_message_iter_get_signature(&value);
  bool isReference = inner && std::string_view(inner) == "(so)";
  dbus_free(const_cast<char*>(inner));
  if (!isReference) return std::nullopt;
  return referenceAt(value);
}

Handle handleFor(ObjectReference reference) {
  if (reference.busName.empty() || reference.path == kNullPath) return nullptr;
  return handleOn(std::move(reference.busName), std::move(reference.path));
}

bool referencesOf(DBusMessage* reply, std::vector<ObjectReference>& out) {
  out.clear();
  const char* signature = reply ? dbus_message_get_signature(reply) : nullptr;
  if (!signature || std::string_view(signature) != "a(so)") return false;
  DBusMessageIter top, items;
  dbus_message_iter_init(reply, &top);
  dbus_message_iter_recurse(&top, &items);
  for (; dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT;
       dbus_message_iter_next(&items)) {
    out.push_back(referenceAt(items));
  }
  return true;
}

PendingCall& PendingCall::operator=(PendingCall&& other) noexcept {
  if (this != &other) {
    if (serial_) forgetRequest(serial_);
    serial_ = other.serial_;
    other.serial_ = 0;
  }
  return *this;
}

PendingCall::~PendingCall() {
  if (serial_) forgetRequest(serial_);
}

PendingCall PendingCall::send(DBusConnection* bus, const Message& call, int timeoutMs) {
  PendingCall sent;
  // Every request goes over the one connection (busOf).
  if (bus && bus == accessibilityBus() && call) sent.serial_ = sendRequest(call.get(), timeoutMs);
  return sent;
}

Error askNow(const Message& call, int timeoutMs, Message& reply, bool unknownObjectTooLacks) {
  return PendingCall::send(accessibilityBus(), call, timeoutMs).take(reply, unknownObjectTooLacks);
}

Error PendingCall::take(Message& reply, bool unknownObjectTooLacks) {
  reply.reset();
  std::uint32_t serial = serial_;
  serial_ = 0;
  DBusError failure;
  dbus_error_init(&failure);
  if (serial) reply = takeAnswer(serial);
  if (!reply) {
    dbus_set_error_const(&failure, DBUS_ERROR_NO_REPLY, "no answer");
  } else if (dbus_set_error_from_message(&failure, reply.get())) {
    reply.reset();
    if (isUnknownMethod(failure) ||
        (unknownObjectTooLacks && dbus_error_has_name(&failure, DBUS_ERROR_UNKNOWN_OBJECT))) {
      dbus_error_free(&failure);
      finishBusRequest(failure);
      return kNoValue;
    }
  }
  return finishBusRequest(failure);
}

}  // namespace ax::atspi
