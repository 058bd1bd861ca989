// The well-known names a process owns on the session bus, asked of the bus
// daemon: the first facts of the rule that picks its application id
// (common/app_id.h). Main thread only.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ax::gnome {

// Of the session bus's well-known names that can be application ids, those
// owned by one of process `pid`'s connections (ListNames, the process of
// each connection, then the owner of each name, in rounds within a bound of
// time), in the bus's order. Empty without a bus or such a name, or when
// the bus does not answer within a short bound.
std::vector<std::string> namesOfProcess(DBusConnection* bus, std::int32_t pid);

}  // namespace ax::gnome
