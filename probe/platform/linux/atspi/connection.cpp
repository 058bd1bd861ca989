#include "atspi/connection.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "common/dbus.h"

namespace ax::atspi {
namespace {

DBusConnection* connection = nullptr;

using common::dbus::millisecondsLeft;

// The address the session bus's accessibility service tells; absent without
// a session bus or that service. The session bus is the user's own: none is
// started for the asking.
std::optional<std::string> sessionBusAddress(BusClock::time_point by) {
  common::dbus::Connection session = common::dbus::connectSessionBus(millisecondsLeft(by));
  if (!session) return std::nullopt;
  common::dbus::Message call =
      common::dbus::methodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  int left = millisecondsLeft(by);
  common::dbus::Message reply =
      left > 0 ? common::dbus::callAndWait(session.get(), call.get(), left, "s") : nullptr;
  const char* text = nullptr;
  if (!reply ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) ||
      !text || !*text) {
    return std::nullopt;
  }
  // libdbus pairs the answer by serial alone, and anyone on the session bus
  // may send one: it counts only from the service's owner, as the bus
  // daemon tells it (asked after the call, which may have started the
  // service). A forged answer makes no bus, never another one.
  common::dbus::Message ask =
      common::dbus::methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                               "GetNameOwner", {std::string("org.a11y.Bus")});
  left = millisecondsLeft(by);
  common::dbus::Message owner =
      ask && left > 0 ? common::dbus::callAndWait(session.get(), ask.get(), left, "s") : nullptr;
  const char* ownerName = nullptr;
  const char* ownerSender = owner ? dbus_message_get_sender(owner.get()) : nullptr;
  const char* sender = dbus_message_get_sender(reply.get());
  if (!owner || !ownerSender || std::strcmp(ownerSender, DBUS_SERVICE_DBUS) != 0 ||
      !dbus_message_get_args(owner.get(), nullptr, DBUS_TYPE_STRING, &ownerName,
                             DBUS_TYPE_INVALID) ||
      !ownerName || !sender || std::strcmp(ownerName, sender) != 0) {
    return std::nullopt;
  }
  return std::string(text);
}

// A request waiting for its answer.
struct Awaited {
  std::string answerer;  // the unique name the answer must come from
  BusClock::time_point due;
  Message answer;
  std::string wellKnown;  // the well-known name the request went to, if any
};
std::unordered_map<std::uint32_t, Awaited> awaited;

// The unique names of the well-known names requests went to, each asked of
// the bus daemon once.
std::map<std::string, std::string> owners;

// Keeps `message` when it answers a request that waits and comes from the
// one the request went to (or is the bus daemon's error for it, as when the
// application is gone); drops it otherwise.
void sortIncoming(Message message) {
  int type = dbus_message_get_type(message.get());
  if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) return;
  auto found = awaited.find(dbus_message_get_reply_serial(message.get()));
  if (found == awaited.end() || found->second.answer) return;
  const char* sender = dbus_message_get_sender(message.get());
  if (!sender) return;
  if (found->second.answerer == sender ||
      (type == DBUS_MESSAGE_TYPE_ERROR && std::strcmp(sender, DBUS_SERVICE_DBUS) == 0)) {
    found->second.answer = std::move(message);
  }
}

void sortQueued() {
  while (DBusMessage* message = dbus_connection_pop_message(connection)) {
    sortIncoming(Message(message));
  }
}

// The answer to a GetNameOwner of `name`, asked of the bus daemon by `by`.
std::optional<std::string> ownerOf(const std::string& name, int timeoutMs) {
  Message call = common::dbus::methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                          "GetNameOwner", {name});
  if (!call) return std::nullopt;
  Message reply = takeAnswer(sendRequest(call.get(), timeoutMs));
  const char* owner = nullptr;
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) ||
      !owner || owner[0] != ':') {
    return std::nullopt;
  }
  return std::string(owner);
}

// Who answers for `destination`: a unique name and the bus daemon answer
// for themselves; a well-known name's owner is asked for once.
std::optional<std::string> answererFor(const char* destination, int timeoutMs) {
  if (!destination) return std::nullopt;
  if (destination[0] == ':' || std::strcmp(destination, DBUS_SERVICE_DBUS) == 0) {
    return std::string(destination);
  }
  auto known = owners.find(destination);
  if (known != owners.end()) return known->second;
  std::optional<std::string> owner = ownerOf(destination, timeoutMs);
  if (owner) owners.emplace(destination, *owner);
  return owner;
}

}  // namespace

std::vector<LocalSocket> locateAccessibilityBus(const std::optional<std::string>& x11Address,
                                                BusClock::time_point by) {
  const char* given = std::getenv("AT_SPI_BUS_ADDRESS");
  if (given && *given) {
    if (auto sockets = localSockets(given)) return *sockets;
  }
  if (x11Address && !x11Address->empty()) {
    if (auto sockets = localSockets(*x11Address)) return *sockets;
  }
  if (std::optional<std::string> told = sessionBusAddress(by)) {
    if (auto sockets = localSockets(*told)) return *sockets;
  }
  return {};
}

bool connectAccessibilityBus(const std::vector<LocalSocket>& sockets, BusClock::time_point by) {
  if (connection) return true;
  for (const LocalSocket& socket : sockets) {
    if (BusClock::now() >= by) break;
    common::dbus::Connection opened = common::dbus::openRegistered(socketAddress(socket), by);
    if (opened) {
      connection = opened.release();
      return true;
    }
  }
  return false;
}

DBusConnection* accessibilityBus() { return connection; }

std::uint32_t sendRequest(DBusMessage* call, int timeoutMs) {
  if (!connection || !call) return 0;
  // libdbus's meaning of a negative timeout: its default of 25 s.
  if (timeoutMs < 0) timeoutMs = 25000;
  BusClock::time_point due = BusClock::now() + std::chrono::milliseconds(timeoutMs);
  std::optional<std::string> answerer = answererFor(dbus_message_get_destination(call), timeoutMs);
  if (!answerer) return 0;
  dbus_uint32_t serial = 0;
  if (!dbus_connection_get_is_connected(connection) ||
      !dbus_connection_send(connection, call, &serial) || serial == 0) {
    return 0;
  }
  const char* destination = dbus_message_get_destination(call);
  std::string wellKnown = destination && *answerer != destination ? destination : "";
  awaited[serial] = Awaited{std::move(*answerer), due, nullptr, std::move(wellKnown)};
  return serial;
}

Message takeAnswer(std::uint32_t serial) {
  auto found = awaited.find(serial);
  if (found == awaited.end()) return nullptr;
  for (;;) {
    sortQueued();
    // Looked up again: a request sent meanwhile may have moved the entry.
    found = awaited.find(serial);
    if (found->second.answer) break;
    int left = millisecondsLeft(found->second.due);
    if (left == 0 || !dbus_connection_read_write(connection, left)) {
      // What the last read brought still counts.
      sortQueued();
      found = awaited.find(serial);
      break;
    }
  }
  Message answer = std::move(found->second.answer);
  // A well-known name whose owner does not answer (or only the bus daemon
  // does) may have passed to another connection: its owner is asked for
  // again next time.
  if (!found->second.wellKnown.empty() &&
      (!answer || dbus_message_get_type(answer.get()) == DBUS_MESSAGE_TYPE_ERROR)) {
    owners.erase(found->second.wellKnown);
  }
  awaited.erase(found);
  return answer;
}

void forgetRequest(std::uint32_t serial) { awaited.erase(serial); }

void waitForInputDraining(int fd) {
  for (;;) {
    int bus = -1;
    if (connection && dbus_connection_get_is_connected(connection) &&
        !dbus_connection_get_socket(connection, &bus)) {
      bus = -1;
    }
    pollfd entries[2] = {{fd, POLLIN, 0}, {bus, POLLIN, 0}};
    int ready = ::poll(entries, bus >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || entries[0].revents != 0) return;
    if (entries[1].revents != 0) {
      // One read of what came (libdbus reads a bounded amount at a time),
      // every whole message of it sorted; a hung-up bus is then no longer
      // connected and no longer waited on.
      dbus_connection_read_write(connection, 0);
      sortQueued();
    }
  }
}

void connectAccessibility(const std::optional<std::string>& x11Address, BusClock::time_point by) {
  std::vector<LocalSocket> sockets = locateAccessibilityBus(x11Address, by);
  if (!sockets.empty()) connectAccessibilityBus(sockets, by);
}

}  // namespace ax::atspi
