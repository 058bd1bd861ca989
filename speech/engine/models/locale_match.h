// Which supported locale a language text from the parent stands for.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace speech::models {

// The locale of `supported` that `text` means: the one equal to its
// canonical BCP 47 form ("en_us" and "EN-US" mean "en-US"), else, for a text
// of a language alone, the supported locale of that language in the region
// ICU deems likely for it ("en" means en-US, "pt" pt-BR, "zh" zh-Hans-CN;
// compared on language and region), else the first supported locale of that
// language in `supported`'s order. Absent when none matches or the text is
// not a locale.
std::optional<std::string> matchLocale(const std::string& text,
                                       const std::vector<std::string>& supported);

// The locale of `supported` (language subtags such as "en", "pt", "zh")
// that `text` means: the one equal to its canonical BCP 47 form, else the
// one of its language ("en-GB" and "en_US" mean "en", "zh-Hant-TW" "zh").
// Absent when none matches or the text is not a locale.
std::optional<std::string> matchLanguage(const std::string& text,
                                         const std::vector<std::string>& supported);

}  // namespace speech::models
