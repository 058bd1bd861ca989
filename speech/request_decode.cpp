// Request decoding with a SAX handler: the line is checked and the Request
// filled in one pass, without building a document.
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "protocol.h"

namespace speech {
namespace {

using json = nlohmann::json;

class RequestHandler : public nlohmann::json_sax<json> {
 public:
  enum class Member { none, id, command, languages, filePath, targetId, stray };

  Request request;
  bool sawId = false;
  bool sawCommand = false;

  bool null() override {
    if (depth_ == 1) return takeNull();
    return depth_ > 0 && !(depth_ == 2 && inLanguages_);
  }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return false; }

  bool string(string_t& value) override {
    if (depth_ == 0) return false;
    if (depth_ == 1) {
      switch (member_) {
        case Member::id:
          request.id = std::move(value);
          sawId = true;
          return true;
        case Member::command:
          request.command = std::move(value);
          sawCommand = true;
          return true;
        case Member::filePath: request.filePath = std::move(value); return true;
        case Member::targetId: request.targetId = std::move(value); return true;
        case Member::languages: return false;
        default: return true;
      }
    }
    if (depth_ == 2 && member_ == Member::languages && inLanguages_) {
      request.languages->push_back(std::move(value));
    }
    return true;
  }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      ++depth_;
      return true;
    }
    if (!containerAllowed()) return false;
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;
    if (depth_ == 1 && member_ == Member::languages) {
      request.languages.emplace();
      inLanguages_ = true;
      ++depth_;
      return true;
    }
    if (!containerAllowed()) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    if (depth_ == 1) inLanguages_ = false;
    return true;
  }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    Member m = Member::stray;
    if (name == "id")
      m = Member::id;
    else if (name == "command")
      m = Member::command;
    else if (name == "languages")
      m = Member::languages;
    else if (name == "filePath")
      m = Member::filePath;
    else if (name == "targetId")
      m = Member::targetId;
    if (m != Member::stray) {
      auto bit = 1u << static_cast<unsigned>(m);
      if (seen_ & bit) return false;  // a member named twice is ambiguous
      seen_ |= bit;
    }
    member_ = m;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Inside a stray member anything goes; a known member holds no container
  // except the languages array, whose elements must be strings.
  bool containerAllowed() const {
    if (depth_ == 1) return member_ == Member::stray;
    if (depth_ == 2 && inLanguages_) return false;
    return true;
  }
  bool scalar() const {
    if (depth_ == 1) return member_ == Member::stray;
    if (depth_ == 2 && inLanguages_) return false;
    return depth_ > 0;
  }
  bool takeNull() {
    switch (member_) {
      case Member::id:
      case Member::command: return false;
      default: return true;  // optional members: null is absent
    }
  }

  int depth_ = 0;
  Member member_ = Member::none;
  bool inLanguages_ = false;
  unsigned seen_ = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the JSON number that starts at `at` (a "-" or a digit), or `at`
// when the text there is no number by JSON's grammar.
std::size_t numberEnd(std::string_view s, std::size_t at) {
  std::size_t i = at;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size() || !isDigit(s[i])) return at;
  if (s[i] == '0') {
    ++i;
  } else {
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    std::size_t digits = i + 1;
    while (digits < s.size() && isDigit(s[digits])) ++digits;
    if (digits == i + 1) return at;
    i = digits;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t digits = i + 1;
    if (digits < s.size() && (s[digits] == '+' || s[digits] == '-')) ++digits;
    std::size_t first = digits;
    while (digits < s.size() && isDigit(s[digits])) ++digits;
    if (digits == first) return at;
    i = digits;
  }
  return i;
}

// Whether a JSON number's value lies outside the doubles (1e400): the
// library's parser stops at such a number, wherever it stands.
bool outOfRange(std::string_view number) {
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  return error == std::errc::result_out_of_range;
}

// `line` with every number outside the doubles written as 0, so that the
// parser reads on; absent when there is none. No member the protocol reads
// holds a number, and a number stays a number: the line decodes as before
// in every other respect.
std::optional<std::string> withNumbersInRange(std::string_view line) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  bool inString = false;
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    if (inString) {
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '"') inString = false;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
      ++i;
      continue;
    }
    if (c != '-' && !isDigit(c)) {
      ++i;
      continue;
    }
    std::size_t end = numberEnd(line, i);
    if (end == i) {
      ++i;
      continue;
    }
    if (outOfRange(line.substr(i, end - i))) {
      if (!out) out.emplace();
      out->append(line.substr(copied, i - copied)).append("0");
      copied = end;
    }
    i = end;
  }
  if (out) out->append(line.substr(copied));
  return out;
}

}  // namespace

std::optional<Request> decodeRequest(std::string_view line) {
  // The library's lexer takes a NUL byte for the end of the text and would
  // ignore whatever follows it; JSON allows none outside a string either.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  // Members the protocol does not read are ignored whatever their value.
  std::optional<std::string> rewritten = withNumbersInRange(line);
  if (rewritten) line = *rewritten;
  RequestHandler handler;
  bool ok = false;
  try {
    ok = json::sax_parse(line.begin(), line.end(), &handler);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (!ok || !handler.sawId || !handler.sawCommand) return std::nullopt;
  return std::move(handler.request);
}

}  // namespace speech
