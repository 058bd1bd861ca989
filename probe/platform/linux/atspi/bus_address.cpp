#include "atspi/bus_address.h"

#include <sys/un.h>

namespace ax::atspi {
namespace {

// Bytes a value may hold unescaped.
bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value with its %-escapes decoded; absent for a byte that needs an
// escape or an escape that is not two hexadecimal digits.
std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '%') {
      if (i + 2 >= value.size()) return std::nullopt;
      int high = hexDigit(value[i + 1]);
      int low = hexDigit(value[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (plain(c)) {
      out.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool isGuid(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (hexDigit(c) < 0) return false;
  }
  return true;
}

// One entry ("unix:path=...,guid=..."); absent unless it names a local
// socket.
std::optional<LocalSocket> entrySocket(std::string_view entry) {
  std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") return std::nullopt;
  std::string_view rest = entry.substr(colon + 1);
  std::optional<LocalSocket> socket;
  bool guid = false;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view pair = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // An empty pair (",," or a trailing ',') is malformed.
    if (comma != std::string_view::npos && rest.empty()) return std::nullopt;
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    std::string_view key = pair.substr(0, equals);
    std::optional<std::string> value = unescape(pair.substr(equals + 1));
    if (!value || value->empty()) return std::nullopt;
    if (key == "path" || key == "abstract") {
      if (socket) return std::nullopt;
      // sun_path holds the name and, for a path, its terminating NUL; an
      // abstract name goes after a leading NUL.
      if (value->find('\0') != std::string::npos ||
          value->size() + 1 > sizeof(sockaddr_un::sun_path)) {
        return std::nullopt;
      }
      socket = LocalSocket{key == "abstract", std::move(*value)};
    } else if (key == "guid") {
      if (guid || !isGuid(*value)) return std::nullopt;
      guid = true;
    } else {
      return std::nullopt;
    }
  }
  return socket;
}

}  // namespace

std::optional<std::vector<LocalSocket>> localSockets(std::string_view addresses) {
  std::vector<LocalSocket> sockets;
  while (!addresses.empty()) {
    std::size_t semicolon = addresses.find(';');
    std::string_view entry = addresses.substr(0, semicolon);
    addresses =
        semicolon == std::string_view::npos ? std::string_view() : addresses.substr(semicolon + 1);
    // An empty entry between separators is skipped, as libdbus skips it; a
    // list of none names no bus.
    if (entry.empty()) continue;
    std::optional<LocalSocket> socket = entrySocket(entry);
    if (!socket) return std::nullopt;
    sockets.push_back(std::move(*socket));
  }
  if (sockets.empty()) return std::nullopt;
  return sockets;
}

std::string socketAddress(const LocalSocket& socket) {
  std::string address = socket.abstract ? "unix:abstract=" : "unix:path=";
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : socket.name) {
    if (plain(c)) {
      address.push_back(c);
    } else {
      auto byte = static_cast<unsigned char>(c);
      address.push_back('%');
      address.push_back(kHex[byte >> 4]);
      address.push_back(kHex[byte & 15]);
    }
  }
  return address;
}

}  // namespace ax::atspi
