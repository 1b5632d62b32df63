// UTF-8 by Unicode's rules: the program's one UTF-8 decoder and encoder,
// and over them the strict check and the lossy decoding of outside bytes.
// Depends on nothing but the standard library.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quellmar::text {
namespace utf8 {

enum class Status {
  valid,      // a well-formed sequence
  malformed,  // bytes that begin no well-formed sequence
  truncated,  // the text ends inside a sequence that was well-formed so far
};

struct Sequence {
  Status status = Status::valid;
  char32_t code_point = 0;  // U+FFFD unless valid
  std::size_t length = 0;   // bytes it spans, at least 1
};

inline constexpr char32_t replacement_character = 0xFFFD;

// The sequence that starts at `index`, which must lie inside `text`. A
// malformed one spans Unicode's "maximal subpart": the lead byte and the
// continuation bytes that were acceptable before the offending byte (a
// stray byte alone), so that one U+FFFD for each gives the replacements
// Unicode recommends. Overlong forms, surrogates and values above U+10FFFF
// are malformed. A truncated one spans the rest of the text.
Sequence decode(std::string_view text, std::size_t index);

// Whether `byte` can only continue a sequence (10xxxxxx), never begin one.
constexpr bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Appends `code_point` as UTF-8; it must be a Unicode scalar value (at most
// U+10FFFF, not a surrogate).
void append(std::string& out, char32_t code_point);

}  // namespace utf8

// `bytes` as UTF-8 text, each malformed sequence (as the strict check counts
// it) and a sequence cut off at the end replaced by one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Nothing when `bytes` is well-formed UTF-8; otherwise messages::invalid_utf8
// (of the malformed sequence's length, 1..3) or messages::incomplete_utf8,
// each at the length of the valid prefix.
std::expected<void, std::string> check_utf8(std::string_view bytes);

}  // namespace quellmar::text
