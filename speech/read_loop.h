// The request loop: standard input split into lines at line feeds, each line
// checked against the framing limits, decoded, and handed on in order.
#pragma once

#include <cstddef>
#include <functional>

#include "protocol.h"

namespace speech {

inline constexpr std::size_t kMaxLineBytes = 65536;  // without the line feed
inline constexpr std::size_t kMaxUnterminatedBytes = 65536;
inline constexpr std::size_t kMaxIdBytes = 100;
inline constexpr std::size_t kMaxLanguages = 20;

enum class ReadEnd {
  endOfInput,  // the input ended; a final line without a line feed was dropped
  violation,   // a line broke a rule; nothing after it was handed on
};

// Reads `fd` until it ends or a line breaks a rule, and calls `handler` with
// each decoded request, in input order, one at a time: the next line is taken
// only after the handler has returned. A line breaks a rule when it is longer
// than kMaxLineBytes, does not decode (decodeRequest), has an empty `id` or
// one longer than kMaxIdBytes, or more than kMaxLanguages languages; input
// that holds more than kMaxUnterminatedBytes after its last line feed breaks
// one as soon as it is read. Memory stays within the line limit plus one read.
// Meant for the main thread; the caller ends the process on `violation`.
ReadEnd readRequests(int fd, const std::function<void(Request&&)>& handler);

// The checks of readRequests on one line without its line feed: the request,
// or absent when the line breaks a rule.
std::optional<Request> acceptLine(std::string_view line);

}  // namespace speech
