#include "platform/linux/atspi/first_contact.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <chrono>
#include <set>

namespace ax::atspi {
namespace {

// The bus names whose first contact was handled in this process.
std::set<std::string>& handled() {
  static std::set<std::string> names;
  return names;
}

// Whether `message` is an application's answer to libatspi's address
// request: an address ("s") or a failure (an application without a
// connection of its own). Nothing else has been asked of it yet.
bool isAddressAnswer(DBusMessage* message, const std::set<std::string>& waiting) {
  const char* sender = dbus_message_get_sender(message);
  if (!sender || !waiting.count(sender)) return false;
  int type = dbus_message_get_type(message);
  if (type == DBUS_MESSAGE_TYPE_ERROR) return true;
  const char* signature = dbus_message_get_signature(message);
  return type == DBUS_MESSAGE_TYPE_METHOD_RETURN && signature && std::string(signature) == "s";
}

}  // namespace

void declineFirstContact(const std::vector<std::string>& busNames, int timeoutMs) {
  DBusConnection* bus = atspi_get_a11y_bus();
  if (!bus) return;
  std::set<std::string> waiting;
  for (const std::string& name : busNames) {
    if (handled().insert(name).second) waiting.insert(name);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!waiting.empty()) {
    if (DBusMessage* head = dbus_connection_borrow_message(bus)) {
      if (isAddressAnswer(head, waiting)) {
        waiting.erase(dbus_message_get_sender(head));
        // Taken before libatspi's pending request sees it: that request
        // stays unanswered until its own timeout, after the capture.
        dbus_connection_steal_borrowed_message(bus, head);
        dbus_message_unref(head);
      } else {
        // Anything else is libatspi's, in the order it came.
        dbus_connection_return_message(bus, head);
        dbus_connection_dispatch(bus);
      }
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (!dbus_connection_read_write(bus, static_cast<int>(left.count()))) break;
  }
}

}  // namespace ax::atspi
