// The Unicode services focuscope needs, behind one small header: grapheme
// clusters (UAX #29), UTF-16 lengths and conversion, full lower-casing and
// character classes. Text is UTF-8 std::string everywhere; malformed bytes
// count as U+FFFD. Backed by ICU, with ASCII fast paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace focuscope::text {

// Number of extended grapheme clusters (user-perceived characters).
std::int64_t graphemeCount(std::string_view s);
// The first `count` grapheme clusters of `s` (all of `s` when it has fewer).
std::string graphemePrefix(std::string_view s, std::int64_t count);

// Length in UTF-16 code units.
std::int64_t utf16Length(std::string_view s);
std::u16string toUtf16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view s);

// Full Unicode lower-casing (root locale; one character may become several).
std::string lowercase(std::string_view s);

bool isValidUtf8(std::string_view s);
// `s` as valid UTF-8: unchanged when it is, else with each ill-formed sequence
// (ICU's maximal subpart: a lone byte, a truncated or overlong sequence, an
// encoded surrogate) replaced by one U+FFFD. For text that comes from outside
// (window properties, other applications) before it is kept or written.
std::string validUtf8(std::string_view s);

// Decodes the code point at `i` and moves `i` past it; malformed bytes give
// U+FFFD and move on by at least one byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i);
void appendUtf8(std::string& out, char32_t c);

// Unicode general category Zs (space separators).
bool isSpaceSeparator(char32_t c);
// Tab or category Zs.
bool isHorizontalSpace(char32_t c);
// Category Z (Zs, Zl, Zp).
bool isSeparator(char32_t c);

}  // namespace focuscope::text
