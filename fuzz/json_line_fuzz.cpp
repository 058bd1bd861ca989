// focuscope's one-line JSON writer, read back through nlohmann-json.
//
// The input is split at 0x00 bytes into alternating keys and values; a value
// of exactly one byte 0x01 or 0x02 stands for false or true. jsonLine must
// give one line (a single line feed, at the end), with every solidus escaped,
// that reads back as the same members, each key and text as
// text::validUtf8 repairs it (unchanged when it is valid UTF-8).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "emit.h"
#include "text/unicode.h"

namespace {

[[noreturn]] void fault(const char* what) {
  fprintf(stderr, "json_line_fuzz: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  focuscope::JsonObject object;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    const std::string& key = parts[i];
    const std::string& value = parts[i + 1];
    if (value == "\x01" || value == "\x02") {
      object.emplace_back(key, value == "\x02");
    } else {
      object.emplace_back(key, value);
    }
  }

  std::string line = focuscope::jsonLine(object);
  if (!focuscope::text::isValidUtf8(line)) fault("invalid UTF-8 was written");
  if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) {
    fault("the object is not exactly one line");
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 && c != '\n') fault("a raw control character was written");
    if (c == '/' && (i == 0 || line[i - 1] != '\\')) fault("a solidus was not escaped");
  }

  nlohmann::json back = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (back.is_discarded() || !back.is_object()) fault("the line does not read back as an object");
  // A key written twice reads back with its last value.
  nlohmann::json want = nlohmann::json::object();
  for (const auto& [key, value] : object) {
    std::string repairedKey = focuscope::text::validUtf8(key);
    if (const std::string* s = std::get_if<std::string>(&value)) {
      want[repairedKey] = focuscope::text::validUtf8(*s);
    } else {
      want[repairedKey] = std::get<bool>(value);
    }
  }
  if (back != want) fault("the line reads back differently");
  return 0;
}
