// The application id of a process on GNOME, where the compositor names no
// window's application: a GApplication owns its id (a reverse-DNS name) on
// the session bus, so the id is the well-known name the process owns there.
// Main thread only.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ax::gnome {

// Whether `id` is a valid application id, by GApplication's rule: at most
// 255 characters, two or more non-empty elements separated by '.', each of
// ASCII letters, digits, '_' and '-' and not beginning with a digit.
bool applicationIdIsValid(std::string_view id);

// Of the well-known names one process owns, the one that is its application
// id: a valid application id named by an installed .desktop file when one
// is (`installed` tells), else the one with the fewest elements (an
// application's further names, such as a search provider's, extend its
// id), the first in order among equals. Absent when none is an application
// id.
std::optional<std::string> pickApplicationId(const std::vector<std::string>& names,
                                             bool (*installed)(const std::string&));

// Whether the desktop file of that id ("<id>.desktop", desktop_entry.h) is
// an installed application's entry.
bool desktopFileInstalled(const std::string& id);

// The application id of process `pid`: of the session bus's well-known
// names, those owned by one of that process's connections (ListNames, the
// process of each connection, then the owner of each name, in rounds within
// a bound of time), picked as above. Absent without a bus, without such a
// name, or when the bus does not answer within a short bound.
std::optional<std::string> applicationIdOfProcess(DBusConnection* bus, std::int32_t pid);

}  // namespace ax::gnome
