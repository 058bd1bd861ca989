#include "gnome/remote_desktop.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ax::gnome {
namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kServicePath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
// The longest any one call may take, whatever the deadline left: mutter
// answers in a few milliseconds; one that does not is not waited for.
constexpr std::chrono::milliseconds kCallCap{1000};
// The bound of the connection, the probe and Stop, which run without a
// caller's deadline.
constexpr std::chrono::milliseconds kShortCall{500};

}  // namespace

int callTimeoutMs(Instant deadline, std::chrono::milliseconds cap) {
  const Instant now = Clock::now();
  if (now >= deadline) return 0;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return static_cast<int>(std::min(left, cap).count());
}

DBusConnection* RemoteDesktopService::bus() {
  offered();
  return bus_.get();
}

bool RemoteDesktopService::offered() {
  if (tried_) return offered_;
  tried_ = true;
  bus_ = common::dbus::connectSessionBus(static_cast<int>(kShortCall.count()));
  if (!bus_) return false;
  common::dbus::Message ask = common::dbus::methodCall(
      DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner", {kService});
  common::dbus::Message reply =
      common::dbus::callAndWait(bus_.get(), ask.get(), static_cast<int>(kShortCall.count()), "b");
  dbus_bool_t owned = FALSE;
  if (!reply ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID)) {
    return false;
  }
  offered_ = owned;
  return offered_;
}

common::dbus::Message RemoteDesktopSession::call(
    const char* method, const std::vector<common::dbus::Argument>& arguments, const char* reply,
    Instant deadline) {
  if (!open()) return nullptr;
  return call(common::dbus::methodCall(kService, path_, kSessionInterface, method, arguments),
              reply, deadline);
}

common::dbus::Message RemoteDesktopSession::call(common::dbus::Message message, const char* reply,
                                                 Instant deadline) {
  const int timeout = callTimeoutMs(deadline, kCallCap);
  if (timeout == 0 || !open() || !message) return nullptr;
  return common::dbus::callAndWait(bus_, message.get(), timeout, reply);
}

bool RemoteDesktopSession::start(Instant deadline) {
  if (open()) return true;
  if (!bus_) return false;
  const int timeout = callTimeoutMs(deadline, kCallCap);
  if (timeout == 0) return false;
  common::dbus::Message create =
      common::dbus::methodCall(kService, kServicePath, kService, "CreateSession");
  common::dbus::Message created = common::dbus::callAndWait(bus_, create.get(), timeout, "o");
  const char* path = nullptr;
  if (!created || !dbus_message_get_args(created.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &path,
                                         DBUS_TYPE_INVALID)) {
    return false;
  }
  path_ = path;
  const char* owner = dbus_message_get_sender(created.get());
  owner_ = owner ? owner : "";
  closed_ = false;

  // The session's signals reach this object through a filter of its own,
  // which takes only those of its path from mutter's connection. The match
  // rule is sent without waiting for its answer: the bus daemon applies it
  // before it passes on the Start that follows it on this connection.
  matchRule_ = std::string("type='signal',sender='") + kService + "',interface='" +
               kSessionInterface + "',path='" + path_ + "'";
  dbus_bus_add_match(bus_, matchRule_.c_str(), nullptr);
  filtering_ = dbus_connection_add_filter(bus_, onMessage, this, nullptr);

  if (!call("Start", {}, nullptr, deadline)) {
    stop();
    return false;
  }
  return true;
}

void RemoteDesktopSession::stop() {
  if (!path_.empty()) {
    if (!closed_) {
      // A Stop that fails leaves the session to mutter, which closes it with
      // the connection when the process ends.
      common::dbus::Message message =
          common::dbus::methodCall(kService, path_, kSessionInterface, "Stop");
      common::dbus::callAndWait(bus_, message.get(), static_cast<int>(kShortCall.count()), nullptr);
    }
    path_.clear();
  }
  if (!matchRule_.empty()) {
    dbus_bus_remove_match(bus_, matchRule_.c_str(), nullptr);
    matchRule_.clear();
  }
  if (filtering_) {
    // What is still queued for this object is no longer handed to it.
    dbus_connection_remove_filter(bus_, onMessage, this);
    filtering_ = false;
  }
  owner_.clear();
  closed_ = false;
  ownerChanged_ = nullptr;
  transfer_ = nullptr;
}

bool RemoteDesktopSession::keysym(std::uint32_t sym, bool down, Instant deadline) {
  return call("NotifyKeyboardKeysym", {sym, down}, nullptr, deadline) != nullptr;
}

bool RemoteDesktopSession::enableClipboard(Instant deadline, OwnerChanged ownerChanged,
                                           Transfer transfer) {
  ownerChanged_ = std::move(ownerChanged);
  transfer_ = std::move(transfer);
  if (!open()) return false;
  common::dbus::Message message =
      common::dbus::methodCall(kService, path_, kSessionInterface, "EnableClipboard");
  if (!message || !common::dbus::appendStringListOptions(message.get(), {})) return false;
  return call(std::move(message), nullptr, deadline) != nullptr;
}

namespace {

// The descriptor a reply of signature h carries (the caller's to close);
// absent without a reply.
std::optional<int> replyDescriptor(const common::dbus::Message& reply) {
  int fd = -1;
  if (!reply ||
      !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID) ||
      fd < 0) {
    return std::nullopt;
  }
  return fd;
}

}  // namespace

std::optional<int> RemoteDesktopSession::selectionRead(const std::string& mimeType,
                                                       Instant deadline) {
  return replyDescriptor(call("SelectionRead", {mimeType}, "h", deadline));
}

bool RemoteDesktopSession::setSelection(const std::vector<std::string>& mimeTypes,
                                        Instant deadline) {
  if (!open()) return false;
  common::dbus::Message message =
      common::dbus::methodCall(kService, path_, kSessionInterface, "SetSelection");
  if (!message ||
      !common::dbus::appendStringListOptions(message.get(), {{"mime-types", mimeTypes}})) {
    return false;
  }
  return call(std::move(message), nullptr, deadline) != nullptr;
}

std::optional<int> RemoteDesktopSession::selectionWrite(std::uint32_t serial, Instant deadline) {
  return replyDescriptor(call("SelectionWrite", {serial}, "h", deadline));
}

void RemoteDesktopSession::selectionWriteDone(std::uint32_t serial, bool success,
                                              Instant deadline) {
  call("SelectionWriteDone", {serial, success}, nullptr, deadline);
}

void RemoteDesktopSession::dispatchQueued() {
  while (dbus_connection_get_dispatch_status(bus_) == DBUS_DISPATCH_DATA_REMAINS) {
    dbus_connection_dispatch(bus_);
  }
}

bool RemoteDesktopSession::sync(Instant deadline) {
  // Reading a property of the session is the cheapest round trip; mutter
  // sends its signals in order with the reply.
  const int timeout = callTimeoutMs(deadline, kCallCap);
  if (timeout == 0 || !open()) return false;
  common::dbus::Message get =
      common::dbus::methodCall(kService, path_, DBUS_INTERFACE_PROPERTIES, "Get",
                               {std::string(kSessionInterface), std::string("SessionId")});
  common::dbus::Message reply = common::dbus::callAndWait(bus_, get.get(), timeout, nullptr);
  // What has come by now is handled as well, without waiting for more.
  dbus_connection_read_write(bus_, 0);
  dispatchQueued();
  return reply != nullptr;
}

bool RemoteDesktopSession::waitFor(const std::function<bool()>& done, Instant deadline) {
  if (!filtering_) return done();
  while (!done()) {
    const int timeout = callTimeoutMs(deadline, kCallCap);
    if (timeout == 0 || !open()) return done();
    if (dbus_connection_get_dispatch_status(bus_) == DBUS_DISPATCH_DATA_REMAINS) {
      dbus_connection_dispatch(bus_);
    } else if (!dbus_connection_read_write(bus_, timeout)) {
      // Nothing more comes over a closed connection.
      return done();
    }
  }
  return true;
}

DBusHandlerResult RemoteDesktopSession::onMessage(DBusConnection*, DBusMessage* message,
                                                  void* data) {
  auto* self = static_cast<RemoteDesktopSession*>(data);
  const char* sender = dbus_message_get_sender(message);
  if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL && !self->path_.empty() &&
      dbus_message_has_path(message, self->path_.c_str()) &&
      dbus_message_has_interface(message, kSessionInterface) && sender && self->owner_ == sender) {
    self->onSignal(message);
  }
  // Other sessions on the connection see it too.
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

namespace {

// The MIME types and the owner flag of a SelectionOwnerChanged's options
// (a{sv}, at `dict`): of each key the first entry counts, and an entry of
// another type than expected is taken as absent.
void readOwnerOptions(DBusMessageIter* dict, std::vector<std::string>& types, bool& owner) {
  bool typesSeen = false;
  bool ownerSeen = false;
  DBusMessageIter entry;
  dbus_message_iter_recurse(dict, &entry);
  for (; dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&entry)) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&entry, &field);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&field, &key);
    dbus_message_iter_next(&field);
    DBusMessageIter value;
    dbus_message_iter_recurse(&field, &value);
    if (!typesSeen && std::strcmp(key, "mime-types") == 0) {
      typesSeen = true;
      // mutter 43 sends the list wrapped in a tuple, (as); a bare as is
      // taken as well.
      char* signature = dbus_message_iter_get_signature(&value);
      const bool wrapped = signature && std::strcmp(signature, "(as)") == 0;
      dbus_free(signature);
      if (wrapped) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(&value, &inner);
        types = common::dbus::stringList(&inner);
      } else {
        types = common::dbus::stringList(&value);
      }
    } else if (!ownerSeen && std::strcmp(key, "session-is-owner") == 0) {
      ownerSeen = true;
      if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_BOOLEAN) {
        dbus_bool_t flag = FALSE;
        dbus_message_iter_get_basic(&value, &flag);
        owner = flag;
      }
    }
  }
}

}  // namespace

void RemoteDesktopSession::onSignal(DBusMessage* message) {
  const char* member = dbus_message_get_member(message);
  const char* signature = dbus_message_get_signature(message);
  if (!member) return;
  if (std::strcmp(member, "Closed") == 0) {
    closed_ = true;
  } else if (std::strcmp(member, "SelectionOwnerChanged") == 0 && ownerChanged_ &&
             std::strcmp(signature, "a{sv}") == 0) {
    DBusMessageIter iter;
    dbus_message_iter_init(message, &iter);
    std::vector<std::string> types;
    bool owner = false;
    readOwnerOptions(&iter, types, owner);
    ownerChanged_(std::move(types), owner);
  } else if (std::strcmp(member, "SelectionTransfer") == 0 && transfer_ &&
             std::strcmp(signature, "su") == 0) {
    const char* mimeType = nullptr;
    dbus_uint32_t serial = 0;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &mimeType, DBUS_TYPE_UINT32,
                              &serial, DBUS_TYPE_INVALID)) {
      transfer_(mimeType, serial);
    }
  }
}

}  // namespace ax::gnome
