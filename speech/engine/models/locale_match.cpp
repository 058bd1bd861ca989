#include "engine/models/locale_match.h"

#include <unicode/uloc.h>

#include <algorithm>

namespace speech::models {
namespace {

struct Tag {
  std::string text;      // canonical BCP 47
  std::string language;  // lower case
  std::string region;    // upper case, or empty
  bool languageOnly = false;
  std::string likelyRegion;  // the region ICU deems likely for the tag
};

// Runs one ICU call that writes a text into `buffer` and returns its length.
// False unless the call succeeded and left a terminated text that fits: ICU
// reports a text exactly as long as the buffer only with the warning
// U_STRING_NOT_TERMINATED_WARNING, which U_FAILURE lets through, and its
// buffer then has no terminating NUL.
template <std::size_t N, typename Call>
bool fill(char (&buffer)[N], Call call) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = call(buffer, static_cast<int32_t>(N), &status);
  return U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING && length >= 0 &&
         length < static_cast<int32_t>(N);
}

// The canonical form of a language tag through ICU, or absent. A text too
// long for ICU's locale buffers is no locale.
std::optional<Tag> canonical(std::string text) {
  std::replace(text.begin(), text.end(), '_', '-');
  if (text.empty() || text.size() >= ULOC_FULLNAME_CAPACITY) return std::nullopt;
  char id[ULOC_FULLNAME_CAPACITY];
  int32_t parsed = 0;
  if (!fill(id,
            [&](char* out, int32_t capacity, UErrorCode* status) {
              return uloc_forLanguageTag(text.c_str(), out, capacity, &parsed, status);
            }) ||
      parsed != static_cast<int32_t>(text.size())) {
    return std::nullopt;
  }
  char tag[ULOC_FULLNAME_CAPACITY];
  char language[ULOC_LANG_CAPACITY];
  char region[ULOC_COUNTRY_CAPACITY];
  if (!fill(tag,
            [&](char* out, int32_t capacity, UErrorCode* status) {
              return uloc_toLanguageTag(id, out, capacity, true, status);
            }) ||
      !fill(language,
            [&](char* out, int32_t capacity, UErrorCode* status) {
              return uloc_getLanguage(id, out, capacity, status);
            }) ||
      !fill(region,
            [&](char* out, int32_t capacity, UErrorCode* status) {
              return uloc_getCountry(id, out, capacity, status);
            }) ||
      language[0] == '\0') {
    return std::nullopt;
  }
  Tag result{tag, language, region, false, {}};
  result.languageOnly = result.text == result.language;
  // en -> en_Latn_US, pt -> pt_Latn_BR, zh -> zh_Hans_CN.
  char likely[ULOC_FULLNAME_CAPACITY];
  char likelyRegion[ULOC_COUNTRY_CAPACITY];
  if (fill(likely,
           [&](char* out, int32_t capacity, UErrorCode* status) {
             return uloc_addLikelySubtags(id, out, capacity, status);
           }) &&
      fill(likelyRegion, [&](char* out, int32_t capacity, UErrorCode* status) {
        return uloc_getCountry(likely, out, capacity, status);
      })) {
    result.likelyRegion = likelyRegion;
  }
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

std::optional<std::string> matchLanguage(const std::string& text,
                                         const std::vector<std::string>& supported) {
  std::optional<Tag> wanted = canonical(text);
  if (!wanted) return std::nullopt;
  for (const std::string& locale : supported) {
    if (equalIgnoringCase(locale, wanted->text)) return locale;
  }
  for (const std::string& locale : supported) {
    if (equalIgnoringCase(locale, wanted->language)) return locale;
  }
  return std::nullopt;
}

}  // namespace speech::models
