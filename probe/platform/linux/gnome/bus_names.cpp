#include "gnome/bus_names.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "common/app_id.h"
#include "common/dbus.h"

namespace ax::gnome {
namespace {

// The bound of each call to the bus daemon, which answers in microseconds.
constexpr int kCallTimeoutMs = 250;
// The bound of the search for a process's names, past which no further
// round of names is asked about: a session bus holds a few hundred names,
// asked in a few milliseconds, but one client may own tens of thousands.
constexpr std::chrono::milliseconds kSearchBound{250};
// The most connections and names asked about, and the names asked at once.
constexpr std::size_t kMaxConnections = 4096;
constexpr std::size_t kMaxNames = 65536;
constexpr std::size_t kNamesPerRound = 512;

common::dbus::Pending sendToBus(DBusConnection* bus, const char* method,
                                const std::vector<common::dbus::Argument>& arguments) {
  common::dbus::Message call = common::dbus::methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                        DBUS_INTERFACE_DBUS, method, arguments);
  return common::dbus::sendCall(bus, call.get(), kCallTimeoutMs);
}

}  // namespace

std::vector<std::string> namesOfProcess(DBusConnection* bus, std::int32_t pid) {
  if (!bus || pid <= 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + kSearchBound;
  common::dbus::Message listed = common::dbus::takeReply(sendToBus(bus, "ListNames", {}), "as");
  if (!listed) return {};
  DBusMessageIter iter;
  dbus_message_iter_init(listed.get(), &iter);
  // Unique names (":1.42") are connections, not applications; names that
  // cannot be an id are not asked about.
  std::vector<std::string> connections;
  std::vector<std::string> names;
  for (std::string& name : common::dbus::stringList(&iter)) {
    if (name[0] == ':') {
      if (connections.size() < kMaxConnections) connections.push_back(std::move(name));
    } else if (common::applicationIdIsValid(name) && names.size() < kMaxNames) {
      names.push_back(std::move(name));
    }
  }
  // The process's own connections first: a few, of a few hundred. Every
  // one is asked before the first answer is read, so there is one wait.
  std::vector<common::dbus::Pending> asked;
  for (const std::string& connection : connections) {
    asked.push_back(sendToBus(bus, "GetConnectionUnixProcessID", {connection}));
  }
  std::unordered_set<std::string> own;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    common::dbus::Message owner = common::dbus::takeReply(std::move(asked[i]), "u");
    dbus_uint32_t ownerPid = 0;
    if (owner &&
        dbus_message_get_args(owner.get(), nullptr, DBUS_TYPE_UINT32, &ownerPid,
                              DBUS_TYPE_INVALID) &&
        static_cast<std::int32_t>(ownerPid) == pid) {
      own.insert(std::move(connections[i]));
    }
  }
  if (own.empty()) return {};
  // Then the owner of each name, a round at a time while time is left: a
  // client that owns a great many names delays the answer by a bound, and
  // hides none of the names asked about in it.
  std::vector<std::string> owned;
  for (std::size_t from = 0; from < names.size(); from += kNamesPerRound) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    const std::size_t to = std::min(names.size(), from + kNamesPerRound);
    asked.clear();
    for (std::size_t i = from; i < to; ++i) {
      asked.push_back(sendToBus(bus, "GetNameOwner", {names[i]}));
    }
    for (std::size_t i = from; i < to; ++i) {
      common::dbus::Message owner = common::dbus::takeReply(std::move(asked[i - from]), "s");
      const char* unique = nullptr;
      if (owner &&
          dbus_message_get_args(owner.get(), nullptr, DBUS_TYPE_STRING, &unique,
                                DBUS_TYPE_INVALID) &&
          own.count(unique) != 0) {
        owned.push_back(std::move(names[i]));
      }
    }
  }
  return owned;
}

}  // namespace ax::gnome
