// UTF-8 by Unicode's rules, as pure text functions that every build compiles
// and tests: the program's one UTF-8 decoder. Depends on nothing but the
// standard library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quellmar::platform::utf8 {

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

// Appends `code_point` as UTF-8; it must be a Unicode scalar value (at most
// U+10FFFF, not a surrogate).
void append(std::string& out, char32_t code_point);

}  // namespace quellmar::platform::utf8
