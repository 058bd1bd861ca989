// Compact reply encoding: members in the records' own order, optional members
// left out when absent, never null.
#include "json_text.h"
#include "protocol.h"

namespace speech {
namespace {

void key(std::string& out, std::string_view name, bool& first) {
  if (!first) out += ',';
  first = false;
  json::appendString(out, name);
  out += ':';
}

bool appendStatus(std::string& out, const Status& s) {
  bool first = true;
  out += '{';
  key(out, "available", first);
  json::appendBool(out, s.available);
  key(out, "supported", first);
  json::appendBool(out, s.supported);
  key(out, "ready", first);
  json::appendBool(out, s.ready);
  key(out, "state", first);
  json::appendString(out, s.state);
  if (s.reason) {
    key(out, "reason", first);
    json::appendString(out, *s.reason);
  }
  if (s.locale) {
    key(out, "locale", first);
    json::appendString(out, *s.locale);
  }
  key(out, "supportedLocales", first);
  out += '[';
  for (std::size_t i = 0; i < s.supportedLocales.size(); ++i) {
    if (i) out += ',';
    json::appendString(out, s.supportedLocales[i]);
  }
  out += ']';
  if (s.progress) {
    key(out, "progress", first);
    if (!json::appendNumber(out, *s.progress)) return false;
  }
  out += '}';
  return true;
}

bool appendTranscript(std::string& out, const Transcript& t) {
  bool first = true;
  out += '{';
  key(out, "text", first);
  json::appendString(out, t.text);
  key(out, "locale", first);
  json::appendString(out, t.locale);
  key(out, "timings", first);
  bool inner = true;
  out += '{';
  key(out, "prepareMs", inner);
  if (!json::appendNumber(out, t.timings.prepareMs)) return false;
  key(out, "recognitionMs", inner);
  if (!json::appendNumber(out, t.timings.recognitionMs)) return false;
  key(out, "totalMs", inner);
  if (!json::appendNumber(out, t.timings.totalMs)) return false;
  out += '}';
  key(out, "backend", first);
  json::appendString(out, t.backend);
  out += '}';
  return true;
}

}  // namespace

std::optional<std::string> encodeResponse(const Response& r) {
  std::string out;
  bool first = true;
  out += '{';
  key(out, "id", first);
  json::appendString(out, r.id);
  if (r.result) {
    key(out, "result", first);
    bool ok = std::visit(
        [&](const auto& value) {
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Status>) {
            return appendStatus(out, value);
          } else {
            return appendTranscript(out, value);
          }
        },
        *r.result);
    if (!ok) return std::nullopt;
  }
  if (r.event) {
    key(out, "event", first);
    json::appendString(out, *r.event);
  }
  if (r.error) {
    key(out, "error", first);
    bool inner = true;
    out += '{';
    key(out, "code", inner);
    json::appendString(out, r.error->code);
    key(out, "message", inner);
    json::appendString(out, r.error->message);
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace speech
