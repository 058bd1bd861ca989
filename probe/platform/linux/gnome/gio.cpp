#include "platform/linux/gnome/gio.h"

#include <dlfcn.h>

namespace ax::atspi::gio {
namespace {

// GIO's library, opened once (kept open for the life of the process: the
// objects it makes live as long); null when it cannot be opened.
void* library() {
  static void* handle = dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
  return handle;
}

// GIO's function `name`, of the type of its declaration in GIO's headers;
// null without the library.
template <typename Function>
Function* find(const char* name) {
  void* handle = library();
  return handle ? reinterpret_cast<Function*>(dlsym(handle, name)) : nullptr;
}

}  // namespace

GDBusConnection* busGetSync(GBusType type, GCancellable* cancellable, GError** error) {
  static auto* call = find<decltype(g_bus_get_sync)>("g_bus_get_sync");
  return call ? call(type, cancellable, error) : nullptr;
}

void setExitOnClose(GDBusConnection* connection, gboolean exitOnClose) {
  static auto* call =
      find<decltype(g_dbus_connection_set_exit_on_close)>("g_dbus_connection_set_exit_on_close");
  if (call) call(connection, exitOnClose);
}

GVariant* callSync(GDBusConnection* connection, const gchar* busName, const gchar* objectPath,
                   const gchar* interfaceName, const gchar* methodName, GVariant* parameters,
                   const GVariantType* replyType, GDBusCallFlags flags, gint timeoutMs,
                   GCancellable* cancellable, GError** error) {
  static auto* call = find<decltype(g_dbus_connection_call_sync)>("g_dbus_connection_call_sync");
  if (!call) {
    // GIO's call takes a floating reference to the parameters.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  return call(connection, busName, objectPath, interfaceName, methodName, parameters, replyType,
              flags, timeoutMs, cancellable, error);
}

GVariant* callWithUnixFdListSync(GDBusConnection* connection, const gchar* busName,
                                 const gchar* objectPath, const gchar* interfaceName,
                                 const gchar* methodName, GVariant* parameters,
                                 const GVariantType* replyType, GDBusCallFlags flags,
                                 gint timeoutMs, GUnixFDList* fdList, GUnixFDList** outFdList,
                                 GCancellable* cancellable, GError** error) {
  static auto* call = find<decltype(g_dbus_connection_call_with_unix_fd_list_sync)>(
      "g_dbus_connection_call_with_unix_fd_list_sync");
  if (!call) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  return call(connection, busName, objectPath, interfaceName, methodName, parameters, replyType,
              flags, timeoutMs, fdList, outFdList, cancellable, error);
}

guint signalSubscribe(GDBusConnection* connection, const gchar* sender, const gchar* interfaceName,
                      const gchar* member, const gchar* objectPath, const gchar* arg0,
                      GDBusSignalFlags flags, GDBusSignalCallback callback, gpointer userData,
                      GDestroyNotify userDataFree) {
  static auto* call =
      find<decltype(g_dbus_connection_signal_subscribe)>("g_dbus_connection_signal_subscribe");
  if (!call) return 0;
  return call(connection, sender, interfaceName, member, objectPath, arg0, flags, callback,
              userData, userDataFree);
}

void signalUnsubscribe(GDBusConnection* connection, guint subscription) {
  static auto* call =
      find<decltype(g_dbus_connection_signal_unsubscribe)>("g_dbus_connection_signal_unsubscribe");
  if (call) call(connection, subscription);
}

gint* unixFdListStealFds(GUnixFDList* list, gint* length) {
  static auto* call = find<decltype(g_unix_fd_list_steal_fds)>("g_unix_fd_list_steal_fds");
  if (!call) {
    if (length) *length = 0;
    return nullptr;
  }
  return call(list, length);
}

gboolean applicationIdIsValid(const gchar* id) {
  static auto* call = find<decltype(g_application_id_is_valid)>("g_application_id_is_valid");
  return call ? call(id) : FALSE;
}

GDesktopAppInfo* desktopAppInfoNew(const char* desktopId) {
  static auto* call = find<decltype(g_desktop_app_info_new)>("g_desktop_app_info_new");
  return call ? call(desktopId) : nullptr;
}

}  // namespace ax::atspi::gio
