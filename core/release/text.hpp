// Text helpers shared by the engine: trimming by the Unicode White_Space
// property, lossy UTF-8 decoding and the strict UTF-8 check. They work on
// UTF-8 bytes held in std::string and depend on nothing but the standard
// library.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quellmar::release {

// True for the 25 code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` without the white space at both ends. Only well-formed UTF-8
// sequences are recognised as white space; an invalid byte stops the trim.
// The result views `text`.
std::string_view trim_white_space(std::string_view text);

// `bytes` as UTF-8 text, each malformed sequence (as the strict check counts
// it) and a sequence cut off at the end replaced by one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Nothing when `bytes` is well-formed UTF-8; otherwise
// "invalid utf-8 sequence of N bytes from index I" (N = 1..3, the length of
// the malformed sequence) or "incomplete utf-8 byte sequence from index I",
// where I is the length of the valid prefix.
std::expected<void, std::string> check_utf8(std::string_view bytes);

}  // namespace quellmar::release
