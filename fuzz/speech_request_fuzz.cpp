// orvane-speech's request decoding and the read loop's framing.
//
// Each input is used twice. As one line, decodeRequest must agree with an
// independent decoding through nlohmann-json's DOM parser (the same typing
// rules written the plain way), and a reply built from the decoded texts must
// read back unchanged. As a whole input stream, readRequests must hand over
// exactly the requests of the lines before the first line that breaks a rule,
// and end in a violation exactly when such a line (or an over-long
// unterminated tail) exists. The first input byte can stretch the first line
// to the framing limits, which random inputs would never reach.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol.h"
#include "read_loop.h"

namespace {

using nlohmann::json;

[[noreturn]] void fault(const char* what) {
  fprintf(stderr, "speech_request_fuzz: %s\n", what);
  abort();
}

// The decoding rules applied to a parsed document.
std::optional<speech::Request> referenceDecode(std::string_view line) {
  // JSON text holds no raw NUL byte: it is neither white space nor allowed
  // unescaped inside a string. Checked here by itself, because the library's
  // lexer (the one the decoder uses as well) takes NUL for the end of input.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  std::set<std::string> known;
  bool duplicate = false;
  json::parser_callback_t noteKeys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1) {
      const std::string& name = parsed.get_ref<const std::string&>();
      if (name == "id" || name == "command" || name == "languages" || name == "filePath" ||
          name == "targetId") {
        if (!known.insert(name).second) duplicate = true;
      }
    }
    return true;
  };
  json doc = json::parse(line.begin(), line.end(), noteKeys, /*allow_exceptions=*/false);
  if (doc.is_discarded() || duplicate || !doc.is_object()) return std::nullopt;
  speech::Request r;
  auto id = doc.find("id");
  auto command = doc.find("command");
  if (id == doc.end() || !id->is_string() || command == doc.end() || !command->is_string()) {
    return std::nullopt;
  }
  r.id = id->get<std::string>();
  r.command = command->get<std::string>();
  if (auto l = doc.find("languages"); l != doc.end() && !l->is_null()) {
    if (!l->is_array()) return std::nullopt;
    r.languages.emplace();
    for (const json& item : *l) {
      if (!item.is_string()) return std::nullopt;
      r.languages->push_back(item.get<std::string>());
    }
  }
  for (auto [name, field] :
       {std::pair{"filePath", &r.filePath}, std::pair{"targetId", &r.targetId}}) {
    if (auto m = doc.find(name); m != doc.end() && !m->is_null()) {
      if (!m->is_string()) return std::nullopt;
      *field = m->get<std::string>();
    }
  }
  return r;
}

bool same(const speech::Request& a, const speech::Request& b) {
  return a.id == b.id && a.command == b.command && a.languages == b.languages &&
         a.filePath == b.filePath && a.targetId == b.targetId;
}

void checkDecoding(std::string_view line) {
  std::optional<speech::Request> got = speech::decodeRequest(line);
  std::optional<speech::Request> want = referenceDecode(line);
  if (got.has_value() != want.has_value())
    fault(got ? "accepted a line the rules reject" : "rejected a valid line");
  if (!got) return;
  if (!same(*got, *want)) fault("decoded members differ from the reference");

  // The decoded texts are valid UTF-8: an error reply made of them reads back
  // unchanged, on one line.
  speech::Response reply{got->id, std::nullopt, std::nullopt,
                         speech::ErrorResponse{got->command, got->filePath.value_or("")}};
  std::optional<std::string> encoded = speech::encodeResponse(reply);
  if (!encoded) fault("a reply of texts was not encoded");
  if (encoded->find('\n') != std::string::npos) fault("an encoded reply holds a line feed");
  json back = json::parse(*encoded, nullptr, false);
  if (back.is_discarded() || back.size() != 2 || back["id"] != got->id ||
      back["error"]["code"] != got->command ||
      back["error"]["message"] != got->filePath.value_or("")) {
    fault("a reply does not read back unchanged");
  }
}

// What readRequests must do with `stream`: the accepted requests before the
// first broken rule, and whether one was broken.
std::vector<speech::Request> expectedStream(std::string_view stream, bool& violation) {
  std::vector<speech::Request> requests;
  violation = false;
  for (;;) {
    std::size_t lf = stream.find('\n');
    if (lf == std::string_view::npos) {
      violation = stream.size() > speech::kMaxUnterminatedBytes;
      return requests;
    }
    std::string_view line = stream.substr(0, lf);
    std::optional<speech::Request> r;
    if (line.size() <= speech::kMaxLineBytes) r = referenceDecode(line);
    if (!r || r->id.empty() || r->id.size() > speech::kMaxIdBytes ||
        (r->languages && r->languages->size() > speech::kMaxLanguages)) {
      violation = true;
      return requests;
    }
    requests.push_back(std::move(*r));
    stream.remove_prefix(lf + 1);
  }
}

void checkFraming(const std::string& stream) {
  int fd = memfd_create("stream", 0);
  if (fd < 0) fault("memfd_create failed");
  std::size_t done = 0;
  while (done < stream.size()) {
    ssize_t n = write(fd, stream.data() + done, stream.size() - done);
    if (n <= 0) fault("write to the memory file failed");
    done += static_cast<std::size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  std::vector<speech::Request> got;
  speech::ReadEnd end =
      speech::readRequests(fd, [&](speech::Request&& r) { got.push_back(std::move(r)); });
  close(fd);
  bool violation = false;
  std::vector<speech::Request> want = expectedStream(stream, violation);
  if ((end == speech::ReadEnd::violation) != violation) fault("the read loop ended differently");
  if (got.size() != want.size()) fault("the read loop handed over a different number of requests");
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (!same(got[i], want[i])) fault("the read loop handed over a different request");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::uint8_t mode = data[0];

  std::size_t lf = input.find('\n');
  checkDecoding(std::string_view(input).substr(0, lf));

  // One input in sixteen stretches its first line with leading white space
  // to the line limit minus one, exactly, or plus one (the unterminated limit
  // when there is no line feed at all); such runs are slow, so not more.
  if ((mode & 0x0F) == 0x0F) {
    std::size_t first = lf == std::string::npos ? input.size() : lf;
    std::size_t target = speech::kMaxLineBytes - 1 + (mode >> 4) % 3;  // 65535, 65536, 65537
    if (first < target) input.insert(0, target - first, ' ');
  }
  checkFraming(input);
  return 0;
}
