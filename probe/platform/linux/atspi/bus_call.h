// Requests to the applications on the accessibility bus, and the handles on
// their objects that requests are made for. Any request may be sent before
// the answer to an earlier one is read, so that several travel together.
// Main thread.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atspi/connection.h"
#include "ax/element.h"

namespace ax::atspi {

// The AT-SPI interfaces that requests name.
namespace iface {
inline constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
inline constexpr const char* kApplication = "org.a11y.atspi.Application";
inline constexpr const char* kCache = "org.a11y.atspi.Cache";
inline constexpr const char* kCollection = "org.a11y.atspi.Collection";
inline constexpr const char* kComponent = "org.a11y.atspi.Component";
inline constexpr const char* kDocument = "org.a11y.atspi.Document";
inline constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
inline constexpr const char* kText = "org.a11y.atspi.Text";
inline constexpr const char* kValue = "org.a11y.atspi.Value";
}  // namespace iface

// An object's box on screen.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// An object on the accessibility bus: its application's bus name and its
// path.
struct ObjectReference {
  std::string busName;
  std::string path;
};
// A handle on an object, shared by everything that stands for it. Handles
// made apart may name one object: only their references tell (sameObject).
using Handle = std::shared_ptr<const ObjectReference>;
inline Handle handleOn(std::string busName, std::string path) {
  return std::make_shared<const ObjectReference>(
      ObjectReference{std::move(busName), std::move(path)});
}
// Whether two handles name the same object.
bool sameObject(const ObjectReference* a, const ObjectReference* b);

// The connection that requests to `object`'s application go over (the
// accessibility bus, connection.h), and a method call to the object itself;
// null when there is no connection or the handle names no object.
DBusConnection* busOf(const ObjectReference* object);
Message objectCall(const ObjectReference* object, const char* interface, const char* method);

// A request for the property `property` of `interface` of `object`
// (org.freedesktop.DBus.Properties Get); null when it cannot be made.
Message propertyCall(const ObjectReference* object, const char* interface, const char* property);

// The text of an answer that holds a text in a variant, as a property read
// answers; absent for any other answer.
std::optional<std::string> variantText(DBusMessage* reply);
// The same for a number (a 32-bit integer in a variant).
std::optional<std::int32_t> variantInt(DBusMessage* reply);
// The same for a real number (a double in a variant).
std::optional<double> variantDouble(DBusMessage* reply);

// The reference at `reference`, an iterator on a (so) structure.
ObjectReference referenceAt(DBusMessageIter& reference);
// The references of an answer that holds a list of them (signature
// "a(so)", as GetChildren answers); false for any other answer.
bool referencesOf(DBusMessage* reply, std::vector<ObjectReference>& out);
// The reference in an answer that holds one in a variant, as the Parent
// property's read answers; absent for any other answer.
std::optional<ObjectReference> variantReference(DBusMessage* reply);
// AT-SPI's reference to no object.
inline constexpr std::string_view kNullPath = "/org/a11y/atspi/null";
// A handle on the object `reference` names; null for AT-SPI's reference to
// no object (or one without a bus name).
Handle handleFor(ObjectReference reference);

// Sends `call` and waits for its answer, at most `timeoutMs`: the results of
// PendingCall::take below.
Error askNow(const Message& call, int timeoutMs, Message& reply,
             bool unknownObjectTooLacks = false);

// A request sent without waiting for its answer. Dropped untaken, it is
// cancelled: a late answer is then thrown away.
class PendingCall {
 public:
  PendingCall() = default;
  PendingCall(PendingCall&& other) noexcept : serial_(other.serial_) { other.serial_ = 0; }
  PendingCall& operator=(PendingCall&& other) noexcept;
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall();

  // Sends `call` on `bus`, to be answered within `timeoutMs` of now; empty
  // when it cannot be sent. Only the connection the call goes to can answer
  // it (connection.h).
  static PendingCall send(DBusConnection* bus, const Message& call, int timeoutMs);

  explicit operator bool() const { return serial_ != 0; }

  // Waits for the answer (at most until the timeout runs out) and takes it,
  // leaving this empty: kSuccess with the reply, or the failure converted
  // and counted (finishBusRequest) with none. -25205 (no value) where the
  // object offers no such method (isUnknownMethod), and with
  // `unknownObjectTooLacks` also where the object is not there (for an
  // object that only some applications serve).
  Error take(Message& reply, bool unknownObjectTooLacks = false);

 private:
  std::uint32_t serial_ = 0;
};

}  // namespace ax::atspi
