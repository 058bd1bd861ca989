// Locale reservations kept in `<store>/reservations.json` (a JSON array of
// locale texts), so that they outlive the process.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace speech::ps {

// The reserved locales in the file; empty when it is missing or malformed.
std::set<std::string> readReservations(const std::filesystem::path& file);

// Replaces the file's content atomically (a temporary file beside it, then a
// rename), creating its directory when needed. Throws std::runtime_error
// with the system's description when it cannot be written.
void writeReservations(const std::filesystem::path& file, const std::set<std::string>& locales);

}  // namespace speech::ps
