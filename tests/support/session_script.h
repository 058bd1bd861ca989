// A private desktop session made by tests/desktop/session.sh, for test
// programs and benchmarks that run against a real desktop: the script starts
// it in a fresh temporary directory and writes the session's variables there.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ScriptSession {
  // The session's directory (made with mkdtemp); empty before start.
  std::filesystem::path dir;
  // The variables the session exports (DISPLAY, DBUS_SESSION_BUS_ADDRESS...).
  std::map<std::string, std::string> env;
  // Set when the session cannot start on this machine (the script's status
  // 77): its message.
  std::optional<std::string> unavailable;
  // The script's start ran: stopScriptSession must stop it.
  bool started = false;
};

// Runs `desktopDir/session.sh start DIR args...` in a directory made from
// `dirPattern` (such as "/tmp/name-XXXXXX") and reads the variables it
// exports. Throws on any failure but an unavailable session; `session` then
// still holds what stopScriptSession needs to end what was started.
void startScriptSession(ScriptSession& session, const std::string& desktopDir,
                        std::string dirPattern, const std::vector<std::string>& args);

// `session.sh stop DIR` when the session was started, then removes its
// directory.
void stopScriptSession(ScriptSession& session, const std::string& desktopDir);

// The whole content of a file; empty when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);

}  // namespace testsupport
