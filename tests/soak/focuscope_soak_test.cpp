// Soak test of focuscope-sim: seeded generated desktops (soak_world.h) run
// through every mode, each run held to the promises a parent relies on: exit
// status 0, exactly one JSON line (none for "--paste", one per answer for the
// watcher), an end within the mode's time bound, no secure field's text in the
// caret excerpt, the visible text, the selection, the recipient, the subject or
// the address, and the pasteboard as it was whenever the capture touched it.
// SOAK_SEED changes the first seed and SOAK_WORLDS the number of worlds per
// shard; a failure prints the seed and keeps the world file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "soak_world.h"
#include "support/process.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kShards = 8;
// Generous room for a loaded machine above each mode's own limit, loading
// the world file included; SOAK_SLACK_SECONDS widens it for sanitizer builds,
// whose loading of a large world takes seconds.
double slackSeconds() {
  const char* v = std::getenv("SOAK_SLACK_SECONDS");
  return v && *v ? std::strtod(v, nullptr) : 2.5;
}
constexpr double kRequestTimeout = 0.3;

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

struct Mode {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int reads;            // "read" lines in the input (watcher)
  double boundSeconds;  // the mode's own limit, before the slack
};

// Full capture and focused-only end by the hard timeout at the latest; the
// other modes are bounded by their number of requests, each at most the
// messaging timeout.
const std::vector<Mode>& modes() {
  static const std::vector<Mode> kModes = {
      {"capture", {}, "", 0, 1.1},
      {"focused-only", {"--focused-only"}, "", 0, 0.6},
      {"paste", {"--paste", "--focused-only"}, "", 0, 0.1},
      {"read-focused-value",
       {"--read-focused-value", "--watch-focused"},
       "",
       0,
       6 * kRequestTimeout},
      {"watch-focused",
       {"--watch-focused"},
       "read\nREAD\n\nread\r\nread",
       3,
       (5 + 4 * 4) * kRequestTimeout},
  };
  return kModes;
}

std::vector<json> parseLines(const std::string& text, std::string& problem) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    json v = json::parse(line, nullptr, false);
    if (v.is_discarded() || !v.is_object()) {
      problem = "a line that is no JSON object: " + line.substr(0, 200);
      return lines;
    }
    lines.push_back(std::move(v));
  }
  if (!text.empty() && text.back() != '\n') problem = "output does not end with a line feed";
  return lines;
}

bool containsSecret(const std::string& s, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (s.find(secret) != std::string::npos) return true;
  }
  return false;
}

// What the soak saw of secure fields outside the caret excerpt, reported at
// the end of each shard.
struct Seen {
  int runs = 0;
  int secretInAxText = 0;
  int secretInSelectedText = 0;
  int secretInValue = 0;
  int hardTimeouts = 0;
  int pasteboardRestores = 0;
};

// The checks of one run; empty when it kept every promise.
std::string checkRun(const Mode& mode, const soak::SoakWorld& w, const testsupport::RunResult& r,
                     const std::filesystem::path& logPath, Seen& seen) {
  std::ostringstream problems;
  if (r.timedOut || r.signal != 0) return "killed or ended by a signal";
  if (r.exitStatus != 0) problems << "exit status " << r.exitStatus << "; ";
  double bound = mode.boundSeconds + slackSeconds();
  if (r.wall.count() > bound)
    problems << "took " << r.wall.count() << " s (bound " << bound << " s); ";

  std::string parseProblem;
  std::vector<json> lines = parseLines(r.out, parseProblem);
  if (!parseProblem.empty()) problems << parseProblem << "; ";
  std::string name = mode.name;
  if (name == "paste") {
    if (!r.out.empty()) problems << "--paste wrote to standard output; ";
  } else if (name == "watch-focused") {
    bool fatal = !lines.empty() && lines.front().contains("fatal");
    bool invalid = !lines.empty() && lines.back().contains("invalid");
    std::size_t expected = fatal ? 1 : 1 + static_cast<std::size_t>(mode.reads);
    if (fatal || invalid ? lines.size() > expected : lines.size() != expected) {
      problems << lines.size() << " watcher lines, expected " << expected << "; ";
    }
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].contains("invalid") || lines[i].contains("fatal"))
        problems << "a line after the last one; ";
    }
    for (const json& line : lines) {
      if (line.contains("value") && containsSecret(line["value"].get<std::string>(), w.secrets))
        ++seen.secretInValue;
    }
  } else {
    if (lines.size() != 1) problems << lines.size() << " lines on standard output; ";
    for (const json& line : lines) {
      for (const auto& [key, value] : line.items()) {
        if (!value.is_string()) problems << "\"" << key << "\" is not a string; ";
      }
      if (line.contains("focusedText") &&
          containsSecret(line["focusedText"].get<std::string>(), w.secrets)) {
        problems << "a secure field's text in \"focusedText\"; ";
      }
      if (line.contains("axText") && containsSecret(line["axText"].get<std::string>(), w.secrets)) {
        ++seen.secretInAxText;
        problems << "a secure field's text in \"axText\"; ";
      }
      if (line.contains("selectedText") &&
          containsSecret(line["selectedText"].get<std::string>(), w.secrets)) {
        ++seen.secretInSelectedText;
        problems << "a secure field's text in \"selectedText\"; ";
      }
      for (const char* key : {"recipient", "subject", "url"}) {
        if (line.contains(key) && line[key].is_string() &&
            containsSecret(line[key].get<std::string>(), w.secrets)) {
          problems << "a secure field's text in \"" << key << "\"; ";
        }
      }
      if (line.contains("value") && containsSecret(line["value"].get<std::string>(), w.secrets))
        ++seen.secretInValue;
    }
  }
  if (r.err.find("[focuscope] hard timeout") != std::string::npos) ++seen.hardTimeouts;

  // The capture puts the pasteboard back whenever it changed it: the last
  // state in the log is the world's own.
  // An owner that never answers or cannot list its types can never be
  // restored: no copy keystroke is sent to it.
  const json& board = w.world["pasteboard"];
  bool unrestorable = !board["items"].empty() && (board.value("typesUnreadable", false) ||
                                                  board.value("readLatencyMs", 0.0) >= 1e6);
  std::ifstream logIn(logPath);
  json last;
  for (std::string line; std::getline(logIn, line);) {
    json entry = json::parse(line, nullptr, false);
    if (entry.is_discarded()) continue;
    if (entry.value("op", "") == "pasteboard") last = entry;
    if (unrestorable && entry.value("op", "") == "key" && entry.value("code", 0) == 8) {
      problems << "a copy keystroke with an owner that cannot be restored; ";
    }
  }
  if (!last.is_null()) {
    ++seen.pasteboardRestores;
    if (last["items"] != w.world["pasteboard"]["items"]) {
      problems << "pasteboard left as " << last["items"].dump().substr(0, 300) << "; ";
    }
  }
  return problems.str();
}

class FocuscopeSoak : public ::testing::TestWithParam<int> {};

TEST_P(FocuscopeSoak, EveryModeKeepsItsPromises) {
  const std::uint64_t firstSeed = envNumber("SOAK_SEED", 20261216);
  const std::uint64_t worlds = envNumber("SOAK_WORLDS", 6);
  Seen seen;
  for (std::uint64_t i = 0; i < worlds; ++i) {
    std::uint64_t seed = firstSeed + static_cast<std::uint64_t>(GetParam()) * 100000 + i;
    soak::SoakWorld w = soak::generateWorld(seed);
    testsupport::TempDir dir;
    std::string worldText = w.world.dump();
    std::filesystem::path worldPath = dir.write("world.json", worldText);
    for (const Mode& mode : modes()) {
      testsupport::RunOptions options;
      options.args = mode.args;
      options.input = mode.input;
      options.killAfter = 120s;
      std::filesystem::path logPath = dir.path() / (std::string(mode.name) + ".log");
      options.env["FOCUSCOPE_SIM_DESKTOP"] = worldPath.string();
      options.env["FOCUSCOPE_SIM_LOG"] = logPath.string();
      testsupport::RunResult r = testsupport::run(FOCUSCOPE_SIM_BIN, options);
      ++seen.runs;
      std::string problems = checkRun(mode, w, r, logPath, seen);
      if (!problems.empty()) {
        std::string kept = "soak-failure-" + std::to_string(seed) + ".json";
        std::ofstream(kept) << worldText;
        ADD_FAILURE() << "seed " << seed << ", mode " << mode.name << ": " << problems
                      << "\nworld kept in " << std::filesystem::absolute(kept).string()
                      << " (rerun: SOAK_SEED="
                      << seed - static_cast<std::uint64_t>(GetParam()) * 100000 - i
                      << ")\nstdout: " << r.out.substr(0, 500)
                      << "\nstderr: " << r.err.substr(0, 500);
      }
    }
  }
  std::cout << "[soak] shard " << GetParam() << ": " << seen.runs << " runs, " << seen.hardTimeouts
            << " hard timeouts, " << seen.pasteboardRestores
            << " pasteboard changes, secure text seen in axText " << seen.secretInAxText
            << ", selectedText " << seen.secretInSelectedText << ", value " << seen.secretInValue
            << " times\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, FocuscopeSoak, ::testing::Range(0, kShards));

}  // namespace
