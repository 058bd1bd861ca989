// The records that cross the boundary between orvane-speech and its parent:
// requests read from standard input and replies written to standard output,
// one JSON object per line. Plain values; nothing here keeps state or does
// input or output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace speech {

// One decoded request line. `languages`, `filePath` and `targetId` are absent
// when the line leaves them out or sets them to null.
struct Request {
  std::string id;
  std::string command;
  std::optional<std::vector<std::string>> languages;
  std::optional<std::string> filePath;
  std::optional<std::string> targetId;
};

inline constexpr std::string_view kUnsupportedReason = "Native speech requires macOS 26 or later.";

// What the service reports about recognition and the selected language. A
// default-built Status is the report of a system without the speech framework.
struct Status {
  bool available = false;
  bool supported = false;
  bool ready = false;
  std::string state = "unsupported";
  std::optional<std::string> reason = std::string(kUnsupportedReason);
  std::optional<std::string> locale;
  std::vector<std::string> supportedLocales;  // written also when empty
  std::optional<double> progress;             // absent and 0 differ on the wire
};

// Milliseconds, unrounded.
struct Timings {
  double prepareMs = 0;
  double recognitionMs = 0;
  double totalMs = 0;
};

struct Transcript {
  std::string text;
  std::string locale;
  Timings timings;
  std::string backend = "apple";
};

struct ErrorResponse {
  std::string code;
  std::string message;
};

using Result = std::variant<Status, Transcript>;

// One reply. A result reply has `result`; an event reply `result` and
// `event`; an error reply only `error`.
struct Response {
  std::string id;
  std::optional<Result> result;
  std::optional<std::string> event;
  std::optional<ErrorResponse> error;
};

// Decodes one request line (without its line feed; a trailing carriage
// return counts as white space). Absent when the line is not one JSON object
// whose `id` and `command` are strings and whose `languages` (an array of
// strings), `filePath` and `targetId` (strings) have their types or are null;
// also absent for invalid UTF-8 and for a line that names one of these five
// members twice. Other members are ignored whatever they hold. Any thread.
std::optional<Request> decodeRequest(std::string_view line);

// The reply as one compact JSON object, members in a fixed order, optional
// members left out when absent; no line feed. Absent when the reply holds a
// number that is not finite. Bytes of a text that are not valid UTF-8 are
// written as U+FFFD. Any thread.
std::optional<std::string> encodeResponse(const Response& response);

}  // namespace speech
