// Unicode white space at the ends of recognised text.
#pragma once

#include <string_view>

namespace speech {

// `text` without the white space and line breaks (Unicode White_Space) at
// its start and end; what lies between is kept as it is. Invalid UTF-8 is
// not white space.
std::string_view trimWhitespace(std::string_view text);

}  // namespace speech
