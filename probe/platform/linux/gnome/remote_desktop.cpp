#include "platform/linux/gnome/remote_desktop.h"

#include <unistd.h>

#include <algorithm>

#include "platform/linux/gnome/gio.h"

namespace ax::atspi {
namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kServicePath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
// The longest any one call may take, whatever the deadline left: mutter
// answers in a few milliseconds; one that does not is not waited for.
constexpr std::chrono::milliseconds kCallCap{1000};
// The bound of the probe and of Stop, which run without a caller's deadline.
constexpr std::chrono::milliseconds kShortCall{500};

}  // namespace

int callTimeoutMs(Instant deadline, std::chrono::milliseconds cap) {
  const Instant now = Clock::now();
  if (now >= deadline) return 0;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return static_cast<int>(std::min(left, cap).count());
}

RemoteDesktopService::~RemoteDesktopService() {
  if (bus_) g_object_unref(bus_);
}

GDBusConnection* RemoteDesktopService::bus() {
  offered();
  return bus_;
}

bool RemoteDesktopService::offered() {
  if (tried_) return offered_;
  tried_ = true;
  // Without an address GIO takes the user's bus in the runtime directory,
  // and failing that would start a bus of its own (through the X server): a
  // session without either has no remote desktop to offer.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    gchar* socket = g_build_filename(runtime, "bus", nullptr);
    const bool present = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    if (!present) return false;
  }
  bus_ = gio::busGetSync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return false;
  // A process that ends must not take this process with it.
  gio::setExitOnClose(bus_, FALSE);
  GVariant* reply =
      gio::callSync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameHasOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"),
                    G_DBUS_CALL_FLAGS_NONE, static_cast<int>(kShortCall.count()), nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  offered_ = owned;
  return offered_;
}

GVariant* RemoteDesktopSession::call(const char* method, GVariant* parameters,
                                     const GVariantType* reply, Instant deadline,
                                     GUnixFDList** fds) {
  const int timeout = callTimeoutMs(deadline, kCallCap);
  if (timeout == 0 || !open()) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  return gio::callWithUnixFdListSync(bus_, kService, path_.c_str(), kSessionInterface, method,
                                     parameters, reply, G_DBUS_CALL_FLAGS_NONE, timeout, nullptr,
                                     fds, nullptr, nullptr);
}

bool RemoteDesktopSession::start(Instant deadline) {
  if (open()) return true;
  if (!bus_) return false;
  const int timeout = callTimeoutMs(deadline, kCallCap);
  if (timeout == 0) return false;
  GVariant* created =
      gio::callSync(bus_, kService, kServicePath, kService, "CreateSession", nullptr,
                    G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, nullptr);
  if (!created) return false;
  const gchar* path = nullptr;
  g_variant_get(created, "(&o)", &path);
  path_ = path;
  closed_ = false;
  g_variant_unref(created);

  // The session's signals are handled on a context of this object's own, so
  // that nothing else iterating the default context sees them.
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  subscription_ = gio::signalSubscribe(bus_, kService, kSessionInterface, nullptr, path_.c_str(),
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
  g_main_context_pop_thread_default(context_);

  GVariant* started = call("Start", nullptr, nullptr, deadline);
  if (!started) {
    stop();
    return false;
  }
  g_variant_unref(started);
  return true;
}

void RemoteDesktopSession::stop() {
  if (!path_.empty()) {
    if (!closed_) {
      GVariant* reply = gio::callSync(bus_, kService, path_.c_str(), kSessionInterface, "Stop",
                                      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                      static_cast<int>(kShortCall.count()), nullptr, nullptr);
      // A Stop that fails leaves the session to mutter, which closes it with
      // the connection when the process ends.
      if (reply) g_variant_unref(reply);
    }
    path_.clear();
  }
  if (subscription_) {
    gio::signalUnsubscribe(bus_, subscription_);
    subscription_ = 0;
  }
  if (context_) {
    // Drops what is still queued for this object before it goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
    context_ = nullptr;
  }
  closed_ = false;
  ownerChanged_ = nullptr;
  transfer_ = nullptr;
}

bool RemoteDesktopSession::keysym(std::uint32_t sym, bool down, Instant deadline) {
  GVariant* reply = call("NotifyKeyboardKeysym", g_variant_new("(ub)", sym, down ? TRUE : FALSE),
                         nullptr, deadline);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

bool RemoteDesktopSession::enableClipboard(Instant deadline, OwnerChanged ownerChanged,
                                           Transfer transfer) {
  ownerChanged_ = std::move(ownerChanged);
  transfer_ = std::move(transfer);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  GVariant* reply = call("EnableClipboard", g_variant_new("(a{sv})", &options), nullptr, deadline);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

namespace {

// The descriptor a reply of type (h) names in its list; absent without one.
std::optional<int> replyDescriptor(GVariant* reply, GUnixFDList* fds) {
  std::optional<int> fd;
  if (reply && fds) {
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    gint count = 0;
    gint* taken = gio::unixFdListStealFds(fds, &count);
    for (gint i = 0; i < count; ++i) {
      if (i == index) {
        fd = taken[i];
      } else {
        close(taken[i]);
      }
    }
    g_free(taken);
  }
  if (reply) g_variant_unref(reply);
  if (fds) g_object_unref(fds);
  return fd;
}

}  // namespace

std::optional<int> RemoteDesktopSession::selectionRead(const std::string& mimeType,
                                                       Instant deadline) {
  GUnixFDList* fds = nullptr;
  GVariant* reply = call("SelectionRead", g_variant_new("(s)", mimeType.c_str()),
                         G_VARIANT_TYPE("(h)"), deadline, &fds);
  return replyDescriptor(reply, fds);
}

bool RemoteDesktopSession::setSelection(const std::vector<std::string>& mimeTypes,
                                        Instant deadline) {
  GVariantBuilder types;
  g_variant_builder_init(&types, G_VARIANT_TYPE_STRING_ARRAY);
  for (const std::string& type : mimeTypes) g_variant_builder_add(&types, "s", type.c_str());
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "mime-types", g_variant_builder_end(&types));
  GVariant* reply = call("SetSelection", g_variant_new("(a{sv})", &options), nullptr, deadline);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

std::optional<int> RemoteDesktopSession::selectionWrite(std::uint32_t serial, Instant deadline) {
  GUnixFDList* fds = nullptr;
  GVariant* reply =
      call("SelectionWrite", g_variant_new("(u)", serial), G_VARIANT_TYPE("(h)"), deadline, &fds);
  return replyDescriptor(reply, fds);
}

void RemoteDesktopSession::selectionWriteDone(std::uint32_t serial, bool success,
                                              Instant deadline) {
  GVariant* reply = call("SelectionWriteDone",
                         g_variant_new("(ub)", serial, success ? TRUE : FALSE), nullptr, deadline);
  if (reply) g_variant_unref(reply);
}

bool RemoteDesktopSession::sync(Instant deadline) {
  // Reading a property of the session is the cheapest round trip; mutter
  // sends its signals in order with the reply.
  const int timeout = callTimeoutMs(deadline, kCallCap);
  if (timeout == 0 || !open()) return false;
  GVariant* reply = gio::callSync(bus_, kService, path_.c_str(), "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", kSessionInterface, "SessionId"),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  while (context_ && g_main_context_iteration(context_, FALSE)) {
  }
  return reply != nullptr;
}

bool RemoteDesktopSession::waitFor(const std::function<bool()>& done, Instant deadline) {
  if (!context_) return done();
  while (!done()) {
    const int timeout = callTimeoutMs(deadline, kCallCap);
    if (timeout == 0 || !open()) return done();
    // A timer on the same context wakes the wait at the deadline.
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout));
    g_source_set_callback(
        timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context_);
    g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  return true;
}

void RemoteDesktopSession::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<RemoteDesktopSession*>(data);
  const std::string name = signal;
  if (name == "Closed") {
    self->closed_ = true;
  } else if (name == "SelectionOwnerChanged" && self->ownerChanged_ &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(a{sv})"))) {
    GVariant* options = g_variant_get_child_value(parameters, 0);
    std::vector<std::string> types;
    // mutter 43 sends the list wrapped in a tuple, (as); a bare as is taken
    // as well.
    GVariant* listed = g_variant_lookup_value(options, "mime-types", nullptr);
    if (listed && g_variant_is_of_type(listed, G_VARIANT_TYPE("(as)"))) {
      GVariant* inner = g_variant_get_child_value(listed, 0);
      g_variant_unref(listed);
      listed = inner;
    }
    if (listed && g_variant_is_of_type(listed, G_VARIANT_TYPE_STRING_ARRAY)) {
      gsize count = 0;
      const gchar** strings = g_variant_get_strv(listed, &count);
      for (gsize i = 0; i < count; ++i) types.emplace_back(strings[i]);
      g_free(strings);
    }
    if (listed) g_variant_unref(listed);
    gboolean owner = FALSE;
    g_variant_lookup(options, "session-is-owner", "b", &owner);
    g_variant_unref(options);
    self->ownerChanged_(std::move(types), owner != FALSE);
  } else if (name == "SelectionTransfer" && self->transfer_ &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(su)"))) {
    const gchar* mimeType = nullptr;
    guint32 serial = 0;
    g_variant_get(parameters, "(&su)", &mimeType, &serial);
    self->transfer_(mimeType, serial);
  }
}

}  // namespace ax::atspi
