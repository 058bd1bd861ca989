#include "engine/pocketsphinx/locale_match.h"

#include <unicode/uloc.h>

#include <algorithm>

namespace speech::ps {
namespace {

struct Tag {
  std::string text;      // canonical BCP 47
  std::string language;  // lower case
  std::string region;    // upper case, or empty
  bool languageOnly = false;
  std::string likelyRegion;  // the region ICU deems likely for the tag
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
  char region[ULOC_COUNTRY_CAPACITY];
  uloc_getCountry(id, region, sizeof region, &status);
  if (U_FAILURE(status) || language[0] == '\0') return std::nullopt;
  Tag result{tag, language, region, false, {}};
  result.languageOnly = result.text == result.language;
  // en -> en_Latn_US, pt -> pt_Latn_BR, zh -> zh_Hans_CN.
  char likely[ULOC_FULLNAME_CAPACITY];
  UErrorCode likelyStatus = U_ZERO_ERROR;
  uloc_addLikelySubtags(id, likely, sizeof likely, &likelyStatus);
  char likelyRegion[ULOC_COUNTRY_CAPACITY];
  uloc_getCountry(likely, likelyRegion, sizeof likelyRegion, &likelyStatus);
  if (U_SUCCESS(likelyStatus)) result.likelyRegion = likelyRegion;
  return result;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

std::optional<std::string> matchLocale(const std::string& text,
                                       const std::vector<std::string>& supported) {
  std::optional<Tag> wanted = canonical(text);
  if (!wanted) return std::nullopt;
  for (const std::string& locale : supported) {
    if (equalIgnoringCase(locale, wanted->text)) return locale;
  }
  if (!wanted->languageOnly) return std::nullopt;
  // The language's likely region first, then the first of the language.
  std::optional<std::string> first;
  for (const std::string& locale : supported) {
    std::optional<Tag> candidate = canonical(locale);
    if (!candidate || candidate->language != wanted->language) continue;
    if (!wanted->likelyRegion.empty() && candidate->region == wanted->likelyRegion) return locale;
    if (!first) first = locale;
  }
  return first;
}

}  // namespace speech::ps
