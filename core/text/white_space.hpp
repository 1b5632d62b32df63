// Trimming by the Unicode White_Space property, on UTF-8 bytes held in
// std::string.
#pragma once

#include <string_view>

namespace quellmar::text {

// True for the 25 code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` without the white space at both ends. Only well-formed UTF-8
// sequences are recognised as white space; an invalid byte stops the trim.
// The result views `text`.
std::string_view trim_white_space(std::string_view text);

}  // namespace quellmar::text
