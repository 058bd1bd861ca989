// Requests made on the accessibility bus directly, beside AT-SPI's own calls
// and on the same connection: for what AT-SPI's calls cannot do, such as
// sending several requests before waiting for the first answer. Main thread.
#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ax/element.h"

namespace ax::atspi {

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// The connection that requests to `accessible`'s application go over (its
// own, when AT-SPI opened one), and a method call to the object itself; null
// when the handle names no application or object.
DBusConnection* busOf(AtspiAccessible* accessible);
Message objectCall(AtspiAccessible* accessible, const char* interface, const char* method);

// A request for the property `property` of `interface` of the object at
// `path` of `busName` (org.freedesktop.DBus.Properties Get); null when it
// cannot be made.
Message propertyCall(const char* busName, const char* path, const char* interface,
                     const char* property);

// The text of an answer that holds a text in a variant, as a property read
// answers; absent for any other answer.
std::optional<std::string> variantText(DBusMessage* reply);
// The same for a number (a 32-bit integer in a variant).
std::optional<std::int32_t> variantInt(DBusMessage* reply);

// An object reference in an answer: its application's bus name and its path.
struct ObjectReference {
  std::string busName;
  std::string path;
};

// The references of an answer that holds a list of them (signature
// "a(so)", as GetChildren answers); false for any other answer.
bool referencesOf(DBusMessage* reply, std::vector<ObjectReference>& out);
// The reference in an answer that holds one in a variant, as the Parent
// property's read answers; absent for any other answer.
std::optional<ObjectReference> variantReference(DBusMessage* reply);
// AT-SPI's reference to no object.
inline constexpr std::string_view kNullPath = "/org/a11y/atspi/null";

// A request sent without waiting for its answer. Dropped untaken, it is
// cancelled: a late answer is then thrown away.
class PendingCall {
 public:
  PendingCall() = default;
  // Sends `call` on `bus`, to be answered within `timeoutMs` of now; empty
  // when it cannot be sent.
  static PendingCall send(DBusConnection* bus, const Message& call, int timeoutMs);

  explicit operator bool() const { return pending_ != nullptr; }

  // Waits for the answer (at most until the timeout runs out) and takes it,
  // leaving this empty: kSuccess with the reply, or the failure converted
  // and counted as AT-SPI's own are (finishBusRequest) with none. -25205
  // (no value) where the object offers no such method (isUnknownMethod).
  Error take(Message& reply);

 private:
  struct Unref {
    void operator()(DBusPendingCall* pending) const;
  };
  std::unique_ptr<DBusPendingCall, Unref> pending_;
};

// What the reads of one object's structure (its states, role and
// interfaces) and of its box wait for, when they were asked for ahead; each
// taken by the first read.
struct AskedAhead {
  PendingCall states;
  PendingCall role;
  PendingCall interfaces;
  PendingCall extents;
};

}  // namespace ax::atspi
