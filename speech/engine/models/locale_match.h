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

}  // namespace speech::models
