// UTF-8 <-> UTF-16 conversion (see utf16.hpp), over the one UTF-8 decoder.
// On a host other than Windows std::wstring simply holds the UTF-16 code
// units.
#include "text/utf16.hpp"

#include <cstdint>

#include "text/utf8.hpp"

namespace quellmar::text {
namespace {

// Converts one code point at a time and replaces ill-formed input instead of failing. to_wide
// takes both the replacement and the step forward from utf8::decode, while to_utf8 pairs
// surrogates itself, so utf8::append receives scalar values only.
void append_utf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<wchar_t>(c);
    return;
  }
  c -= 0x10000;
  out += static_cast<wchar_t>(0xD800 + (c >> 10));
  out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
}

}  // namespace

std::wstring to_wide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Sequence sequence = utf8::decode(text, i);
    append_utf16(out, sequence.code_point);
    i += sequence.length;
  }
  return out;
}

std::string to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[i]));
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      const auto next = static_cast<char32_t>(static_cast<std::uint16_t>(text[i + 1]));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra increment skips the low
        // half.
        utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // A high surrogate without its low half lands here and is replaced alone; the following unit
    // gets its own turn.
    const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    utf8::append(out, surrogate ? utf8::replacement_character : unit);
  }
  return out;
}

}  // namespace quellmar::text
