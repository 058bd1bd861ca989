#include "text/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

// Defined where ICU's code is linked in without its data (icu_data.cpp): opens
// the data library. Absent where ICU is linked as shared libraries, which find
// their data themselves.
extern "C" __attribute__((weak)) void focuscope_open_icu_data();

namespace focuscope::text {
namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// One character break iterator per thread; creating one costs far more than
// using it.
icu::BreakIterator* characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    if (focuscope_open_icu_data) focuscope_open_icu_data();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return iterator.get();
}

// Calls `onBoundary(byteOffset)` for each grapheme boundary after the start,
// until it returns false.
template <typename F>
void forEachBoundary(std::string_view s, F onBoundary) {
  icu::BreakIterator* it = characterBreaks();
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  if (U_FAILURE(status) || it == nullptr) {
    if (ut) utext_close(ut);
    // Without ICU's iterator, code points stand in for clusters.
    std::size_t i = 0;
    while (i < s.size()) {
      nextCodePoint(s, i);
      if (!onBoundary(i)) return;
    }
    return;
  }
  it->setText(ut, status);
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
    if (!onBoundary(static_cast<std::size_t>(b))) break;
  }
  // Detach the iterator from the text before closing it.
  it->setText(icu::UnicodeString());
  utext_close(ut);
}

}  // namespace

std::int64_t graphemeCount(std::string_view s) {
  if (isAscii(s)) {
    // In ASCII only CR LF forms a cluster of two.
    std::int64_t count = static_cast<std::int64_t>(s.size());
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      if (s[i] == '\r' && s[i + 1] == '\n') --count;
    }
    return count;
  }
  std::int64_t count = 0;
  forEachBoundary(s, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string graphemePrefix(std::string_view s, std::int64_t count) {
  if (count <= 0) return {};
  if (isAscii(s)) {
    std::size_t i = 0;
    for (std::int64_t taken = 0; i < s.size() && taken < count; ++taken) {
      i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    }
    return std::string(s.substr(0, i));
  }
  std::size_t end = s.size();
  std::int64_t taken = 0;
  forEachBoundary(s, [&](std::size_t boundary) {
    if (++taken == count) {
      end = boundary;
      return false;
    }
    return true;
  });
  return std::string(s.substr(0, end));
}

std::int64_t utf16Length(std::string_view s) {
  if (isAscii(s)) return static_cast<std::int64_t>(s.size());
  return static_cast<std::int64_t>(toUtf16(s).size());
}

std::u16string toUtf16(std::string_view s) {
  std::u16string out(s.size(), u'\0');  // never more units than bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string toUtf8(std::u16string_view s) {
  std::string out(s.size() * 3, '\0');  // at most three bytes per unit
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, s.data(),
                     static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string lowercase(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::u16string in = toUtf16(s);
  std::u16string out(in.size() + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(),
                           static_cast<int32_t>(in.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(n), u'\0');
    status = U_ZERO_ERROR;
    n = u_strToLower(out.data(), n, in.data(), static_cast<int32_t>(in.size()), "", &status);
  }
  if (U_FAILURE(status)) return std::string(s);
  out.resize(static_cast<std::size_t>(n));
  return toUtf8(out);
}

bool isValidUtf8(std::string_view s) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  int32_t at = 0;
  while (at < length) {
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string validUtf8(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  // Through UTF-16 with ICU's substitution, which replaces each maximal
  // subpart of an ill-formed sequence by one U+FFFD.
  return toUtf8(toUtf16(s));
}

char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  if (bytes[i] < 0x80) return bytes[i++];
  auto at = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(bytes, at, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(at);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool isSpaceSeparator(char32_t c) {
  if (c < 0x80) return c == ' ';
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isHorizontalSpace(char32_t c) { return c == '\t' || isSpaceSeparator(c); }

bool isSeparator(char32_t c) {
  if (c < 0x80) return c == ' ';
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace focuscope::text
