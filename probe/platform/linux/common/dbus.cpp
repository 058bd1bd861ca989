#include "common/dbus.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace ax::common::dbus {
namespace {

// The address of the user's session bus; empty when there is none to take.
std::string sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return address;
  // Without an address libdbus would start a bus of its own (through the X
  // server): only the user's bus in the runtime directory is taken.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const std::string socket = std::string(runtime) + "/bus";
  struct stat status {};
  if (stat(socket.c_str(), &status) != 0) return {};
  char* escaped = dbus_address_escape_value(socket.c_str());
  if (!escaped) return {};
  std::string result = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return result;
}

bool validText(const std::string& text) {
  return text.find('\0') == std::string::npos && dbus_validate_utf8(text.c_str(), nullptr);
}

bool appendArgument(DBusMessageIter* iter, const Argument& argument) {
  if (const auto* text = std::get_if<std::string>(&argument)) {
    if (!validText(*text)) return false;
    const char* chars = text->c_str();
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &chars);
  }
  if (const auto* number = std::get_if<std::uint32_t>(&argument)) {
    dbus_uint32_t value = *number;
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_UINT32, &value);
  }
  dbus_bool_t value = std::get<bool>(argument) ? TRUE : FALSE;
  return dbus_message_iter_append_basic(iter, DBUS_TYPE_BOOLEAN, &value);
}

// The connection libdbus opens to `address`, or null once `by` has passed.
// libdbus connects a socket blocking, and a listener whose backlog is full
// keeps that waiting without end: the opening runs on a thread of its own,
// left behind (to close what it opens, if it ever does) when time runs out.
DBusConnection* openBy(const std::string& address, std::chrono::steady_clock::time_point by) {
  struct Opening {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    DBusConnection* connection = nullptr;
  };
  // libdbus's locks, for the connection opened on the other thread.
  if (!dbus_threads_init_default()) return nullptr;
  auto opening = std::make_shared<Opening>();
  try {
    std::thread([opening, address] {
      DBusError error;
      dbus_error_init(&error);
      DBusConnection* opened = dbus_connection_open_private(address.c_str(), &error);
      dbus_error_free(&error);
      std::lock_guard lock(opening->mutex);
      if (opening->abandoned && opened) {
        dbus_connection_close(opened);
        dbus_connection_unref(opened);
      } else {
        opening->connection = opened;
      }
      opening->finished = true;
      opening->done.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  std::unique_lock lock(opening->mutex);
  if (!opening->done.wait_until(lock, by, [&] { return opening->finished; })) {
    opening->abandoned = true;
    return nullptr;
  }
  return opening->connection;
}

// Authenticates `bus` and says hello to the bus daemon by `by`: the Hello
// goes out first, so that libdbus drives the authentication as it writes,
// and the connection is read until the daemon's answer to it has come.
bool registerBy(DBusConnection* bus, std::chrono::steady_clock::time_point by) {
  Message hello = methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  dbus_uint32_t serial = 0;
  if (!hello || !dbus_connection_send(bus, hello.get(), &serial)) return false;
  for (;;) {
    while (DBusMessage* raw = dbus_connection_pop_message(bus)) {
      Message message(raw);
      if (dbus_message_get_reply_serial(raw) != serial) continue;
      const char* sender = dbus_message_get_sender(raw);
      const char* name = nullptr;
      if (dbus_message_get_type(raw) != DBUS_MESSAGE_TYPE_METHOD_RETURN || !sender ||
          std::strcmp(sender, DBUS_SERVICE_DBUS) != 0 ||
          !dbus_message_get_args(raw, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) ||
          !dbus_bus_set_unique_name(bus, name)) {
        return false;
      }
      return true;
    }
    int left = millisecondsLeft(by);
    if (left == 0 || !dbus_connection_get_is_connected(bus)) return false;
    dbus_connection_read_write(bus, left);
  }
}

}  // namespace

int millisecondsLeft(std::chrono::steady_clock::time_point by) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(by - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)) : 0;
}

void ConnectionClose::operator()(DBusConnection* connection) const {
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

Connection openRegistered(const std::string& address, std::chrono::steady_clock::time_point by) {
  Connection bus(openBy(address, by));
  if (!bus) return nullptr;
  // A bus that goes away must not take this process with it.
  dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
  if (!registerBy(bus.get(), by)) return nullptr;
  return bus;
}

Connection connectSessionBus(int timeoutMs) {
  const std::string address = sessionBusAddress();
  if (address.empty()) return nullptr;
  return openRegistered(address,
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

Message methodCall(const char* destination, const std::string& path, const char* interface,
                   const char* method, const std::vector<Argument>& arguments) {
  if (!dbus_validate_path(path.c_str(), nullptr) || path.size() != std::strlen(path.c_str())) {
    return nullptr;
  }
  Message call(dbus_message_new_method_call(destination, path.c_str(), interface, method));
  if (!call) return nullptr;
  DBusMessageIter iter;
  dbus_message_iter_init_append(call.get(), &iter);
  for (const Argument& argument : arguments) {
    if (!appendArgument(&iter, argument)) return nullptr;
  }
  return call;
}

void PendingUnref::operator()(DBusPendingCall* pending) const {
  dbus_pending_call_cancel(pending);
  dbus_pending_call_unref(pending);
}

Pending sendCall(DBusConnection* bus, DBusMessage* call, int timeoutMs) {
  if (!bus || !call || timeoutMs <= 0) return nullptr;
  DBusPendingCall* pending = nullptr;
  // Null when the connection is closed.
  if (!dbus_connection_send_with_reply(bus, call, &pending, timeoutMs)) return nullptr;
  return Pending(pending);
}

Message takeReply(Pending pending, const char* signature) {
  if (!pending) return nullptr;
  dbus_pending_call_block(pending.get());
  Message reply(dbus_pending_call_steal_reply(pending.get()));
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    return nullptr;
  }
  if (signature && std::strcmp(dbus_message_get_signature(reply.get()), signature) != 0) {
    return nullptr;
  }
  return reply;
}

Message callAndWait(DBusConnection* bus, DBusMessage* call, int timeoutMs, const char* signature) {
  return takeReply(sendCall(bus, call, timeoutMs), signature);
}

bool appendStringListOptions(
    DBusMessage* message,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& entries) {
  for (const auto& [key, values] : entries) {
    if (!validText(key)) return false;
    for (const std::string& value : values) {
      if (!validText(value)) return false;
    }
  }
  DBusMessageIter iter;
  dbus_message_iter_init_append(message, &iter);
  DBusMessageIter dict;
  if (!dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &dict)) return false;
  bool ok = true;
  for (const auto& [key, values] : entries) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    DBusMessageIter list;
    const char* keyChars = key.c_str();
    ok = dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
         dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &keyChars) &&
         dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant) &&
         dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
    for (std::size_t i = 0; ok && i < values.size(); ++i) {
      const char* chars = values[i].c_str();
      ok = dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &chars);
    }
    ok = ok && dbus_message_iter_close_container(&variant, &list) &&
         dbus_message_iter_close_container(&entry, &variant) &&
         dbus_message_iter_close_container(&dict, &entry);
    if (!ok) break;
  }
  if (!ok) {
    dbus_message_iter_abandon_container_if_open(&iter, &dict);
    return false;
  }
  return dbus_message_iter_close_container(&iter, &dict);
}

std::vector<std::string> stringList(DBusMessageIter* iter) {
  std::vector<std::string> strings;
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(iter) != DBUS_TYPE_STRING) {
    return strings;
  }
  DBusMessageIter element;
  dbus_message_iter_recurse(iter, &element);
  while (dbus_message_iter_get_arg_type(&element) == DBUS_TYPE_STRING) {
    const char* chars = nullptr;
    dbus_message_iter_get_basic(&element, &chars);
    strings.emplace_back(chars);
    dbus_message_iter_next(&element);
  }
  return strings;
}

}  // namespace ax::common::dbus
