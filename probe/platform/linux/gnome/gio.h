// The few calls of GIO the GNOME providers make, with GIO's library opened
// on the first of them. GIO and the five libraries it brings (GModule,
// zlib, libmount, libblkid, libselinux) are needed only where mutter's
// services are asked; linked, the loader would map and relocate them at
// every start of every session. Each call does what GIO's call of the same
// name does; without the library, the session bus is absent (busGetSync
// gives null), no id is valid and no desktop file is installed. Main thread
// only.
#pragma once

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace ax::atspi::gio {

GDBusConnection* busGetSync(GBusType type, GCancellable* cancellable, GError** error);
void setExitOnClose(GDBusConnection* connection, gboolean exitOnClose);
GVariant* callSync(GDBusConnection* connection, const gchar* busName, const gchar* objectPath,
                   const gchar* interfaceName, const gchar* methodName, GVariant* parameters,
                   const GVariantType* replyType, GDBusCallFlags flags, gint timeoutMs,
                   GCancellable* cancellable, GError** error);
GVariant* callWithUnixFdListSync(GDBusConnection* connection, const gchar* busName,
                                 const gchar* objectPath, const gchar* interfaceName,
                                 const gchar* methodName, GVariant* parameters,
                                 const GVariantType* replyType, GDBusCallFlags flags,
                                 gint timeoutMs, GUnixFDList* fdList, GUnixFDList** outFdList,
                                 GCancellable* cancellable, GError** error);
guint signalSubscribe(GDBusConnection* connection, const gchar* sender, const gchar* interfaceName,
                      const gchar* member, const gchar* objectPath, const gchar* arg0,
                      GDBusSignalFlags flags, GDBusSignalCallback callback, gpointer userData,
                      GDestroyNotify userDataFree);
void signalUnsubscribe(GDBusConnection* connection, guint subscription);
gint* unixFdListStealFds(GUnixFDList* list, gint* length);
gboolean applicationIdIsValid(const gchar* id);
GDesktopAppInfo* desktopAppInfoNew(const char* desktopId);

}  // namespace ax::atspi::gio
