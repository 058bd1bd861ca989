// mutter's remote desktop service on the session bus
// (org.gnome.Mutter.RemoteDesktop): the one way a client of GNOME's
// compositor sends keys and reaches the clipboard without a focused surface.
// While a session exists GNOME Shell shows its screen-sharing indicator, so a
// session lives only as long as the work that needs it: it is stopped when
// its owner destroys it, and mutter closes it when the connection ends (the
// process exits, however it exits). Every call is bounded by a deadline.
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ax/desktop.h"
#include "common/dbus.h"

namespace ax::gnome {

// The session bus (a connection of this object's own, shared by the sessions
// made on it) and whether mutter's remote desktop service owns its name
// there. Probed once, at the first question.
class RemoteDesktopService {
 public:
  RemoteDesktopService() = default;
  RemoteDesktopService(const RemoteDesktopService&) = delete;
  RemoteDesktopService& operator=(const RemoteDesktopService&) = delete;

  // Whether the service's name has an owner on the session bus (one
  // NameHasOwner call, bounded). False without a session bus.
  bool offered();
  // The session bus connection; null when there is none.
  DBusConnection* bus();

 private:
  bool tried_ = false;
  bool offered_ = false;
  common::dbus::Connection bus_;
};

// The milliseconds a D-Bus call may take to reach `deadline`, at most
// `cap`; 0 when the deadline has passed (no call is then made).
int callTimeoutMs(Instant deadline, std::chrono::milliseconds cap);

// One remote desktop session: created and started by start(), stopped by
// stop() or the destructor.
class RemoteDesktopSession {
 public:
  // The selection changed: its MIME types, and whether this session owns it.
  using OwnerChanged = std::function<void(std::vector<std::string>, bool)>;
  // Mutter asks for the selection's data of a MIME type under a serial.
  using Transfer = std::function<void(const std::string&, std::uint32_t)>;

  explicit RemoteDesktopSession(DBusConnection* bus) : bus_(bus) {}
  RemoteDesktopSession(const RemoteDesktopSession&) = delete;
  RemoteDesktopSession& operator=(const RemoteDesktopSession&) = delete;
  ~RemoteDesktopSession() { stop(); }

  // CreateSession, then Start. False (and nothing left open) when either
  // fails or the deadline passes.
  bool start(Instant deadline);
  // Stops the session if one is open; bounded by a short call timeout.
  void stop();
  bool open() const { return !path_.empty() && !closed_; }

  // Presses or releases the key of an X key symbol.
  bool keysym(std::uint32_t sym, bool down, Instant deadline);

  // Turns on the selection's signals; handlers are called from sync() and
  // waitFor() (which also hand the connection's other messages to the
  // other sessions on it).
  bool enableClipboard(Instant deadline, OwnerChanged ownerChanged, Transfer transfer);
  // A descriptor to read the selection's data of `mimeType` from (the
  // caller closes it); absent without an owner or on failure.
  std::optional<int> selectionRead(const std::string& mimeType, Instant deadline);
  // Makes this session the selection's owner with `mimeTypes`.
  bool setSelection(const std::vector<std::string>& mimeTypes, Instant deadline);
  // A descriptor to write a transfer's data to (the caller closes it).
  std::optional<int> selectionWrite(std::uint32_t serial, Instant deadline);
  void selectionWriteDone(std::uint32_t serial, bool success, Instant deadline);

  // One round trip to mutter, then handles every signal it sent before
  // answering. False when the round trip fails.
  bool sync(Instant deadline);
  // Handles signals as they come until `done` holds or the deadline passes;
  // returns `done`'s last answer.
  bool waitFor(const std::function<bool()>& done, Instant deadline);

 private:
  // A call to the session's interface with `arguments`, whose reply has
  // the signature `reply` (any when null); null on failure (the error is
  // dropped: callers only need to know it failed).
  common::dbus::Message call(const char* method,
                             const std::vector<common::dbus::Argument>& arguments,
                             const char* reply, Instant deadline);
  common::dbus::Message call(common::dbus::Message message, const char* reply, Instant deadline);
  // Hands every message read so far to the connection's filters.
  void dispatchQueued();
  // The connection's filter: takes this session's signals.
  static DBusHandlerResult onMessage(DBusConnection*, DBusMessage* message, void* data);
  void onSignal(DBusMessage* message);

  DBusConnection* bus_;
  std::string path_;
  // The unique name of mutter's connection, which answers for the session
  // and alone sends its signals.
  std::string owner_;
  bool closed_ = false;
  // The match rule of the session's signals and whether this session's
  // filter is on the connection.
  std::string matchRule_;
  bool filtering_ = false;
  OwnerChanged ownerChanged_;
  Transfer transfer_;
};

}  // namespace ax::gnome
