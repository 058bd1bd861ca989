// The one libdbus wrapper of the Linux backend: its Message type, private
// connections, the method-call builder every call is made with (the
// accessibility bus's included, atspi/bus_call.h), and calls that wait a
// bounded time for a reply of a known signature, as the session bus's
// services are asked (gnome/); with the few message contents they read and
// write (a dictionary of options, a list of strings). The accessibility
// bus pairs its own requests with their answers on top of this
// (atspi/connection.h). Main thread only.
#pragma once

#include <dbus/dbus.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ax::common::dbus {

struct ConnectionClose {
  void operator()(DBusConnection* connection) const;
};
// A private connection: closed and released together.
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Milliseconds left until `by`, rounded up (a timeout for libdbus, at most
// 2^30); 0 once it has passed.
int millisecondsLeft(std::chrono::steady_clock::time_point by);

// A private connection to the bus at `address`, registered with it (Hello),
// all by `by` however the peer behaves: libdbus's own connect blocks while
// a listener's backlog is full, and its authentication and registration
// wait up to its default of 25 s for a bus that accepts and never speaks.
// Its end does not end the process. Null when any of it fails or runs out
// of time.
Connection openRegistered(const std::string& address, std::chrono::steady_clock::time_point by);

// The user's session bus: the address of DBUS_SESSION_BUS_ADDRESS, else the
// user's bus in the runtime directory ($XDG_RUNTIME_DIR/bus) when that
// exists. No bus is ever started for the asking. The connection is
// registered with the bus (Hello, answered within `timeoutMs`) and its end
// does not end the process. Null when there is no address, the bus cannot
// be reached or does not answer in time.
Connection connectSessionBus(int timeoutMs);

// A method call to `method` of `interface` on the object `path` of
// `destination`, the arguments of `arguments` appended; null when `path` is
// not an object path, an argument is not valid UTF-8 (libdbus would end the
// process on either) or memory runs out.
using Argument = std::variant<std::string, std::uint32_t, bool>;
Message methodCall(const char* destination, const std::string& path, const char* interface,
                   const char* method, const std::vector<Argument>& arguments = {});

// Sends `call` and waits at most `timeoutMs` for its reply: the reply when
// it is a method return whose arguments have the signature `signature`
// (any signature when null), else null (an error reply, a timeout, a reply
// of another signature, a closed connection).
Message callAndWait(DBusConnection* bus, DBusMessage* call, int timeoutMs, const char* signature);

// The same in two steps, so that several calls wait together: `call` sent
// (null when it cannot be), and its reply taken by the rules above.
struct PendingUnref {
  void operator()(DBusPendingCall* pending) const;
};
using Pending = std::unique_ptr<DBusPendingCall, PendingUnref>;
Pending sendCall(DBusConnection* bus, DBusMessage* call, int timeoutMs);
Message takeReply(Pending pending, const char* signature);

// Appends a dictionary of options (a{sv}) whose entries each hold a list of
// strings (a variant of type as), in order. False when out of memory.
bool appendStringListOptions(
    DBusMessage* message,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& entries);

// The strings of the array at `iter` when it is a list of strings (as),
// else none.
std::vector<std::string> stringList(DBusMessageIter* iter);

}  // namespace ax::common::dbus
