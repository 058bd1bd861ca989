#include "engine/sim/scenario.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace speech::sim {
namespace {

using json = nlohmann::json;

[[noreturn]] void bad(const std::string& where, const std::string& what) {
  throw ScenarioError(where + ": " + what);
}

std::string text(const json& v, const std::string& where) {
  if (!v.is_string()) bad(where, "expected a string");
  return v.get<std::string>();
}

bool flag(const json& v, const std::string& where) {
  if (!v.is_boolean()) bad(where, "expected true or false");
  return v.get<bool>();
}

double number(const json& v, const std::string& where) {
  if (!v.is_number()) bad(where, "expected a number");
  return v.get<double>();
}

std::optional<std::string> optionalText(const json& v, const std::string& where) {
  if (v.is_null()) return std::nullopt;
  return text(v, where);
}

std::vector<std::string> texts(const json& v, const std::string& where) {
  if (!v.is_array()) bad(where, "expected an array of strings");
  std::vector<std::string> out;
  for (const json& item : v) out.push_back(text(item, where));
  return out;
}

const json* member(const json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

void requireObject(const json& v, const std::string& where) {
  if (!v.is_object()) bad(where, "expected an object");
}

OsVersion version(const std::string& s, const std::string& where) {
  OsVersion v;
  char dot1 = '.', dot2 = '.';
  std::istringstream in(s);
  in >> v.major;
  if (!in) bad(where, "expected a version such as \"26.0.0\"");
  if (in >> dot1 >> v.minor) in >> dot2 >> v.patch;
  if (dot1 != '.' || dot2 != '.') bad(where, "expected a version such as \"26.0.0\"");
  return v;
}

AssetStatus assetStatus(const std::string& s, const std::string& where) {
  if (s == "unsupported") return AssetStatus::unsupported;
  if (s == "supported") return AssetStatus::supported;
  if (s == "downloading") return AssetStatus::downloading;
  if (s == "installed") return AssetStatus::installed;
  bad(where, "expected \"unsupported\", \"supported\", \"downloading\" or \"installed\"");
}

InstallScript installScript(const json& v, const std::string& where) {
  requireObject(v, where);
  InstallScript s;
  if (const json* steps = member(v, "steps")) {
    if (!steps->is_array()) bad(where + ".steps", "expected an array of [ms, fraction]");
    for (const json& step : *steps) {
      if (!step.is_array() || step.size() != 2) bad(where + ".steps", "expected [ms, fraction]");
      s.steps.emplace_back(number(step[0], where + ".steps"), number(step[1], where + ".steps"));
    }
  }
  if (const json* t = member(v, "totalUnitCount")) {
    if (!t->is_number_integer()) bad(where + ".totalUnitCount", "expected an integer");
    s.totalUnitCount = t->get<std::int64_t>();
  }
  if (const json* f = member(v, "fail")) s.fail = optionalText(*f, where + ".fail");
  if (const json* n = member(v, "noRequest"); n && !n->is_null())
    s.noRequest = flag(*n, where + ".noRequest");
  if (const json* i = member(v, "installs"); i && !i->is_null())
    s.installs = flag(*i, where + ".installs");
  return s;
}

Recognition recognition(const json& v, const std::string& where) {
  requireObject(v, where);
  Recognition r;
  if (const json* results = member(v, "results")) r.results = texts(*results, where + ".results");
  if (const json* f = member(v, "fail")) r.fail = optionalText(*f, where + ".fail");
  return r;
}

Scenario fromJson(const json& root) {
  requireObject(root, "scenario");
  Scenario s;
  if (const json* v = member(root, "osVersion"))
    s.osVersion = version(text(*v, "osVersion"), "osVersion");
  if (const json* v = member(root, "available")) s.available = flag(*v, "available");
  if (const json* v = member(root, "supportedLocales"))
    s.supportedLocales = texts(*v, "supportedLocales");
  if (const json* v = member(root, "equivalents")) {
    requireObject(*v, "equivalents");
    for (const auto& [k, locale] : v->items()) s.equivalents[k] = text(locale, "equivalents." + k);
  }
  if (const json* v = member(root, "installed")) s.installed = texts(*v, "installed");
  if (const json* v = member(root, "assets")) {
    requireObject(*v, "assets");
    for (const auto& [k, st] : v->items())
      s.assets[k] = assetStatus(text(st, "assets." + k), "assets." + k);
  }
  if (const json* v = member(root, "install")) {
    requireObject(*v, "install");
    for (const auto& [k, script] : v->items()) s.install[k] = installScript(script, "install." + k);
  }
  if (const json* v = member(root, "reserved")) s.reserved = texts(*v, "reserved");
  if (const json* v = member(root, "reserve")) {
    requireObject(*v, "reserve");
    for (const auto& [k, answer] : v->items()) {
      ReserveAnswer a;
      if (answer.is_boolean()) {
        a.granted = answer.get<bool>();
      } else if (answer.is_object() && (answer.contains("error") || answer.contains("granted") ||
                                        answer.contains("delayMs"))) {
        if (answer.contains("error")) a.error = text(answer["error"], "reserve." + k + ".error");
        if (answer.contains("granted"))
          a.granted = flag(answer["granted"], "reserve." + k + ".granted");
        if (answer.contains("delayMs"))
          a.delayMs = number(answer["delayMs"], "reserve." + k + ".delayMs");
      } else if (!answer.is_null()) {
        bad("reserve." + k,
            "expected true, false or {\"error\": message, \"granted\": bool, \"delayMs\": ms}");
      }
      s.reserve[k] = a;
    }
  }
  if (const json* v = member(root, "stateFile")) s.stateFile = optionalText(*v, "stateFile");
  if (const json* v = member(root, "transcription")) {
    requireObject(*v, "transcription");
    s.recognition = recognition(*v, "transcription");
    if (const json* d = member(*v, "resultDelayMs"); d && !d->is_null()) {
      s.resultDelayMs = number(*d, "transcription.resultDelayMs");
    }
    if (const json* b = member(*v, "byFile"); b && !b->is_null()) {
      requireObject(*b, "transcription.byFile");
      for (const auto& [k, r] : b->items())
        s.byFile[k] = recognition(r, "transcription.byFile." + k);
    }
    if (const json* b = member(*v, "bestFormat"); b && !b->is_null()) {
      s.bestFormat = flag(*b, "transcription.bestFormat");
    }
    if (const json* p = member(*v, "prepareError"))
      s.prepareError = optionalText(*p, "transcription.prepareError");
  }
  return s;
}

}  // namespace

Scenario parseScenario(const std::string& textOfFile) {
  json root;
  try {
    root = json::parse(textOfFile);
  } catch (const json::exception& e) {
    // Not only syntax: a number beyond the range of a double is reported as
    // out_of_range, and must be a clean error like any other broken file.
    throw ScenarioError(e.what());
  }
  return fromJson(root);
}

Scenario loadScenario(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScenarioError(path + ": cannot be read");
  std::ostringstream content;
  content << in.rdbuf();
  try {
    return parseScenario(content.str());
  } catch (const ScenarioError& e) {
    throw ScenarioError(path + ": " + e.what());
  }
}

Scenario unavailableScenario() {
  Scenario s;
  s.available = false;
  return s;
}

}  // namespace speech::sim
