// Runs focuscope-sim on a world given as text, with its request log, and reads
// the log back.
#pragma once

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace worldrun {

struct SimRun {
  testsupport::RunResult result;
  std::vector<nlohmann::json> log;  // one entry per line of FOCUSCOPE_SIM_LOG

  // The log entries of one "op", in order.
  std::vector<nlohmann::json> ops(const std::string& op) const {
    std::vector<nlohmann::json> out;
    for (const auto& entry : log) {
      if (entry.value("op", "") == op) out.push_back(entry);
    }
    return out;
  }
};

inline std::vector<nlohmann::json> parseLog(const std::string& text) {
  std::vector<nlohmann::json> entries;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

inline SimRun runWorld(const std::string& world, std::vector<std::string> args = {},
                       std::string input = {}) {
  testsupport::TempDir dir;
  testsupport::RunOptions options;
  options.args = std::move(args);
  options.input = std::move(input);
  options.env["FOCUSCOPE_SIM_DESKTOP"] = dir.write("world.json", world).string();
  options.env["FOCUSCOPE_SIM_LOG"] = (dir.path() / "log").string();
  SimRun run{testsupport::run(FOCUSCOPE_SIM_BIN, options), {}};
  run.log = parseLog(testsupport::readFile(dir.path() / "log"));
  return run;
}

// The lines of a program's standard output, each parsed.
inline std::vector<nlohmann::json> jsonLines(const std::string& out) { return parseLog(out); }

}  // namespace worldrun
