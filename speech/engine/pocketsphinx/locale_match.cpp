#include "engine/pocketsphinx/locale_match.h"

#include <unicode/uloc.h>

#include <algorithm>

namespace speech::ps {
namespace {

struct Tag {
  std::string text;      // canonical BCP 47
  std::string language;  // lower case
  bool languageOnly = false;
};

// The canonical form of a language tag through ICU, or absent.
std::optional<Tag> canonical(std::string text) {
  std::replace(text.begin(), text.end(), '_', '-');
  if (text.empty()) return std::nullopt;
  char id[ULOC_FULLNAME_CAPACITY];
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(text.c_str(), id, sizeof id, &parsed, &status);
  if (U_FAILURE(status) || parsed != static_cast<int32_t>(text.size())) return std::nullopt;
  char tag[ULOC_FULLNAME_CAPACITY];
  uloc_toLanguageTag(id, tag, sizeof tag, true, &status);
  char language[ULOC_LANG_CAPACITY];
  uloc_getLanguage(id, language, sizeof language, &status);
  if (U_FAILURE(status) || language[0] == '\0') return std::nullopt;
  Tag result{tag, language, false};
  result.languageOnly = result.text == result.language;
  return result;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

std::optional<std::string> matchLocale(const std::string& text, const std::vector<std::string>& supported) {
  std::optional<Tag> wanted = canonical(text);
  if (!wanted) return std::nullopt;
  for (const std::string& locale : supported) {
    if (equalIgnoringCase(locale, wanted->text)) return locale;
  }
  if (!wanted->languageOnly) return std::nullopt;
  for (const std::string& locale : supported) {
    std::optional<Tag> candidate = canonical(locale);
    if (candidate && candidate->language == wanted->language) return locale;
  }
  return std::nullopt;
}

}  // namespace speech::ps
