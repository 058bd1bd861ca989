// Which bus addresses this process connects to: only a socket on this
// machine named by its path or abstract name. A bus address may come from
// another program (the X root window's property is anyone's to set), and
// libdbus would act on every transport it knows: start a program
// ("unixexec:"), a launcher ("autolaunch:") or reach another machine
// ("tcp:"). Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ax::atspi {

// A local stream socket: a file system path or a name in the abstract
// namespace.
struct LocalSocket {
  bool abstract = false;
  std::string name;  // the decoded path or abstract name, never empty

  bool operator==(const LocalSocket&) const = default;
};

// The sockets of a D-Bus address list ("transport:key=value,...", entries
// separated by ';', values %-escaped), in order; absent unless every entry is
// well formed and a "unix" one with exactly one "path" or "abstract" key
// (besides an optional "guid" of 32 hexadecimal digits) whose value decodes
// to a name without a NUL byte that fits a socket address. Anything else
// (another transport, "dir", "tmpdir" or "runtime", which name no socket to
// connect to, an unknown key, a bad escape) makes the whole list none.
std::optional<std::vector<LocalSocket>> localSockets(std::string_view addresses);

// The address libdbus connects to for `socket`, its name escaped.
std::string socketAddress(const LocalSocket& socket);

}  // namespace ax::atspi
