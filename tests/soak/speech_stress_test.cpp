// Stress test of orvane-speech-sim: seeded random request streams (every
// command, cancels aimed at running, finished and unknown commands, unknown
// commands, now and then a line that breaks the protocol) against random
// scenarios, checked against the rules a parent relies on: one reply to
// "status" and to an unknown command, none to "cancel", exactly one final
// reply per long command (at most one after a line that breaks the
// protocol), no reply after a final one, events only for "install", exit
// status 2 and no reply to the bad line or anything after it, exit status 0
// otherwise, nothing on
// standard error, and, after a normal end, exactly the reservations the
// platform held before, also when the input ended with a command running.
// STRESS_SEED and STRESS_STREAMS as for the soak test.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "speech_process.h"

namespace {

using speechtest::json;
using namespace std::chrono_literals;

constexpr int kShards = 4;

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : rng_(seed) {}
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

 private:
  std::mt19937_64 rng_;
};

const std::vector<std::string> kLocales = {"en-US", "fr-FR", "de-DE", "it-IT"};

json scenarioFor(Rng& rng, std::vector<std::string>& reserved) {
  json s = {{"supportedLocales", kLocales}, {"equivalents", {{"en", "en-US"}, {"fr", "fr-FR"}}}};
  json installed = json::array();
  json assets = json::object();
  json install = json::object();
  for (const std::string& locale : kLocales) {
    if (rng.chance(50)) {
      installed.push_back(locale);
      continue;
    }
    assets[locale] = rng.chance(20) ? "downloading" : "supported";
    double step = static_cast<double>(rng.below(300));
    json script = {{"steps", json::array({json::array({0, 0.0}), json::array({step, 0.5}),
                                          json::array({2 * step, 1.0})})},
                   {"totalUnitCount", rng.chance(20) ? 0 : 100}};
    if (rng.chance(15)) script["fail"] = "The download failed.";
    if (rng.chance(10)) script["installs"] = false;
    if (rng.chance(10)) script["noRequest"] = true;
    install[locale] = script;
  }
  s["installed"] = installed;
  s["assets"] = assets;
  s["install"] = install;
  for (const std::string& locale : kLocales) {
    if (rng.chance(20)) reserved.push_back(locale);
  }
  s["reserved"] = reserved;
  json reserve = json::object();
  if (rng.chance(30)) reserve["it-IT"] = false;
  if (rng.chance(20)) reserve["de-DE"] = {{"error", "Reservation service unreachable."}};
  // Slow answers, so that the input often ends while the platform answers.
  if (rng.chance(50)) {
    const double delayMs = static_cast<double>(50 + rng.below(250));
    for (const std::string& locale : kLocales) {
      if (!reserve.contains(locale)) reserve[locale] = {{"delayMs", delayMs}};
    }
  }
  s["reserve"] = reserve;
  json results = json::array();
  for (std::uint64_t i = 0, n = 1 + rng.below(4); i < n; ++i)
    results.push_back(" word" + std::to_string(i));
  s["transcription"] = {
      {"results", results},
      {"resultDelayMs", static_cast<double>(rng.below(60))},
      {"byFile", {{"bad.wav", {{"results", {"half"}}, {"fail", "Recognition failed."}}}}}};
  if (rng.chance(10)) s["transcription"]["prepareError"] = "The model could not be prepared.";
  return s;
}

json languagesFor(Rng& rng) {
  static const std::vector<std::string> kTexts = {"en-US", "fr", "de-DE", "it-IT", "xx-YY", "en"};
  switch (rng.below(8)) {
    case 0: return nullptr;
    case 1: return json::array({rng.pick(kTexts), rng.pick(kTexts)});
    case 2: return json::array();
    default: return json::array({rng.pick(kTexts)});
  }
}

// Lines that break the protocol in different ways; each must end the process
// with status 2 and no reply.
std::string badLine(Rng& rng, const std::string& id) {
  switch (rng.below(9)) {
    case 0: return "\n";
    case 1: return "{\"id\":\"" + id + "\",\"command\":\"status\"\n";
    case 2: return "{\"id\":\"\",\"command\":\"status\"}\n";
    case 3: return "{\"id\":\"" + std::string(101, 'x') + "\",\"command\":\"status\"}\n";
    case 4: {
      json langs = json::array();
      for (int i = 0; i < 21; ++i) langs.push_back("en-US");
      return json({{"id", id}, {"command", "status"}, {"languages", langs}}).dump() + "\n";
    }
    case 5: return "{\"id\":7,\"command\":\"status\"}\n";
    case 6: return "{\"id\":\"" + id + "\",\"command\":\"status\",\"x\":\"\xFF\"}\n";
    case 7:
      return "{\"id\":\"" + id + "\",\"command\":\"status\",\"pad\":\"" + std::string(65536, 'p') +
             "\"}\n";
    default: return "[\"" + id + "\",\"status\"]\n";
  }
}

bool isFinal(const json& reply) { return !reply.contains("event"); }

class SpeechStress : public ::testing::TestWithParam<int> {};

TEST_P(SpeechStress, RandomStreamsKeepTheProtocol) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::uint64_t firstSeed = envNumber("STRESS_SEED", 1216);
  const std::uint64_t streams = envNumber("STRESS_STREAMS", 25);
  int sent = 0, answered = 0, events = 0, violations = 0, cancelledReplies = 0;
  for (std::uint64_t n = 0; n < streams; ++n) {
    const std::uint64_t seed = firstSeed + static_cast<std::uint64_t>(GetParam()) * 100000 + n;
    SCOPED_TRACE("stress seed " + std::to_string(seed));
    Rng rng(seed);
    std::vector<std::string> reservedBefore;
    json scenarioJson = scenarioFor(rng, reservedBefore);
    speechtest::Scenario scenario(scenarioJson);
    std::string wav = scenario.wav("a.wav", 1600 + static_cast<long>(rng.below(16000)), 16000);
    std::string bad = scenario.wav("bad.wav", 1600, 16000);
    std::vector<std::string> paths = {wav, bad, "a.wav", "/no/such/file.wav", ""};

    speechtest::SpeechProcess process(scenario.env());
    std::map<std::string, std::string> commandOf;  // id -> command, for every request sent
    std::vector<std::string> longIds;
    std::vector<json> replies;
    std::string badId;
    std::set<std::string> afterBad;
    std::ostringstream transcript;  // what was sent, for a failure message
    auto drain = [&](std::chrono::milliseconds wait) {
      while (std::optional<json> reply = process.next(wait)) {
        replies.push_back(*reply);
        wait = 0ms;
      }
    };
    auto send = [&](const std::string& line) {
      transcript << line.substr(0, 200);
      try {
        process.write(line);
      } catch (const std::exception&) {
        // The process has already ended (after a bad line).
      }
    };

    const std::uint64_t count = 5 + rng.below(30);
    const std::uint64_t badAt = rng.chance(25) ? rng.below(count) : count;
    for (std::uint64_t k = 0; k < count; ++k) {
      std::string id = "r" + std::to_string(k);
      if (k == badAt) {
        badId = id;
        send(badLine(rng, id));
        continue;
      }
      if (k > badAt) afterBad.insert(id);
      json request = {{"id", id}};
      std::uint64_t roll = rng.below(100);
      if (roll < 25) {
        request["command"] = "status";
        request["languages"] = languagesFor(rng);
      } else if (roll < 45) {
        request["command"] = "install";
        request["languages"] = languagesFor(rng);
      } else if (roll < 70) {
        request["command"] = "transcribe";
        request["languages"] = languagesFor(rng);
        if (const std::string& p = rng.pick(paths); !p.empty()) request["filePath"] = p;
      } else if (roll < 92) {
        request["command"] = "cancel";
        if (!longIds.empty() && rng.chance(50)) {
          request["targetId"] = longIds.back();
        } else if (!longIds.empty() && rng.chance(50)) {
          request["targetId"] = longIds.front();
        } else if (rng.chance(50)) {
          request["targetId"] = "nobody";
        }
      } else {
        request["command"] = rng.chance(50) ? "Status" : "reboot";
      }
      std::string command = request["command"];
      commandOf[id] = command;
      if (command == "install" || command == "transcribe") longIds.push_back(id);
      send(request.dump() + "\n");
      if (rng.chance(40)) drain(std::chrono::milliseconds(rng.below(80)));
    }

    const bool violation = badAt < count;
    // Most streams wait for every long command to answer before the input
    // ends; the others end it at once, so that shutdown meets running work.
    const bool waitForAnswers = !violation && rng.chance(70);
    if (waitForAnswers) {
      auto until = std::chrono::steady_clock::now() + 20s;
      for (;;) {
        std::set<std::string> answered;
        for (const json& r : replies) {
          if (isFinal(r)) answered.insert(r["id"]);
        }
        bool all = true;
        for (const std::string& id : longIds) all = all && answered.count(id);
        if (all || std::chrono::steady_clock::now() > until) break;
        drain(200ms);
      }
    }
    speechtest::SpeechProcess::Ending ending = process.finish(20s);
    std::string problems;
    {
      std::istringstream rest(ending.restOfOutput);
      for (std::string line; std::getline(rest, line);) {
        json v = json::parse(line, nullptr, false);
        if (v.is_discarded()) {
          problems += "an output line that is no JSON: " + line.substr(0, 200) + "\n";
        } else {
          replies.push_back(v);
        }
      }
    }
    EXPECT_EQ(ending.exitStatus, violation ? 2 : 0);
    EXPECT_EQ(ending.err, "");

    std::map<std::string, std::vector<json>> byId;
    for (const json& r : replies) byId[r.value("id", "")].push_back(r);
    for (const auto& [id, list] : byId) {
      if (id == badId) problems += "a reply to the bad line\n";
      if (afterBad.count(id)) problems += "a reply to " + id + ", sent after the bad line\n";
      auto it = commandOf.find(id);
      if (it == commandOf.end()) {
        if (id != badId) problems += "a reply to an unknown id " + id + "\n";
        continue;
      }
      const std::string& command = it->second;
      std::size_t finals = 0;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const json& r = list[i];
        if (r.contains("result") && r.contains("error"))
          problems += id + ": result and error together\n";
        if (r.contains("event")) {
          if (command != "install" || r["event"] != "progress" || !r.contains("result")) {
            problems += id + ": an event reply " + r.dump() + " to " + command + "\n";
          }
          if (finals > 0) problems += id + ": an event after the final reply\n";
        } else {
          ++finals;
        }
      }
      if (command == "cancel") problems += id + ": a reply to cancel\n";
      if (finals > 1) problems += id + ": " + std::to_string(finals) + " final replies\n";
    }
    for (const auto& [id, command] : commandOf) {
      if (afterBad.count(id)) continue;
      std::size_t finals = 0;
      for (const json& r : byId[id]) finals += isFinal(r) ? 1 : 0;
      bool isLong = command == "install" || command == "transcribe";
      // Short commands are answered before the next line is read; a long one
      // that still ran at the end of input writes its answer before the
      // process ends, and may lose it only to a line that breaks the protocol.
      bool mustAnswer = command != "cancel" && (!isLong || !violation);
      if (mustAnswer && finals != 1) problems += id + " (" + command + "): no final reply\n";
    }
    // Also when a command still ran at the end of input: a reservation the
    // platform grants while shutdown runs is given back as well.
    if (!violation && ending.exitStatus == 0) {
      std::ifstream in(scenario.statePath());
      json state = json::parse(in, nullptr, false);
      std::set<std::string> now, before(reservedBefore.begin(), reservedBefore.end());
      if (!state.is_discarded() && state.contains("reserved")) {
        for (const json& l : state["reserved"]) now.insert(l.get<std::string>());
      }
      if (now != before)
        problems += "reservations at the end: " + json(now).dump() +
                    ", before: " + json(before).dump() + "\n";
    }
    sent += static_cast<int>(commandOf.size());
    violations += violation ? 1 : 0;
    for (const json& r : replies) {
      events += r.contains("event") ? 1 : 0;
      answered += r.contains("event") ? 0 : 1;
      cancelledReplies += r.contains("error") && r["error"]["code"] == "CANCELLED" ? 1 : 0;
    }
    EXPECT_EQ(problems, "") << "seed " << seed << "\nscenario: " << scenarioJson.dump()
                            << "\nsent:\n"
                            << transcript.str().substr(0, 4000);
    if (HasFailure()) return;
  }
  std::cout << "[stress] shard " << GetParam() << ": " << streams << " streams, " << sent
            << " requests, " << answered << " final replies (" << cancelledReplies
            << " CANCELLED), " << events << " progress events, " << violations
            << " protocol violations\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, SpeechStress, ::testing::Range(0, kShards));

}  // namespace
