#include "support/session_script.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process.h"

namespace testsupport {

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void startScriptSession(ScriptSession& session, const std::string& desktopDir,
                        std::string dirPattern, const std::vector<std::string>& args) {
  if (!mkdtemp(dirPattern.data())) throw std::runtime_error("mkdtemp failed");
  session.dir = dirPattern;
  RunOptions options;
  options.args = {desktopDir + "/session.sh", "start", session.dir.string()};
  options.args.insert(options.args.end(), args.begin(), args.end());
  RunResult r = run("/bin/bash", options);
  if (r.exitStatus == 77) {
    session.unavailable = r.err;
    return;
  }
  session.started = true;
  if (r.exitStatus != 0) throw std::runtime_error("session.sh start failed: " + r.err);
  std::istringstream env(readWholeFile(session.dir / "env"));
  for (std::string line; std::getline(env, line);) {
    // export NAME=value or export NAME='value'
    std::string body = line.substr(line.find(' ') + 1);
    std::string name = body.substr(0, body.find('='));
    std::string value = body.substr(body.find('=') + 1);
    if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
    session.env[name] = value;
  }
}

void stopScriptSession(ScriptSession& session, const std::string& desktopDir) {
  if (session.started) {
    RunOptions options;
    options.args = {desktopDir + "/session.sh", "stop", session.dir.string()};
    run("/bin/bash", options);
    session.started = false;
  }
  if (!session.dir.empty()) std::filesystem::remove_all(session.dir);
}

}  // namespace testsupport
