// UTF-8 <-> UTF-16 conversion (see win32_text.hpp). Depends on nothing but
// the standard library.
#include "platform/win32_text.hpp"

#include <cstdint>

namespace quellmar::platform::win32 {
namespace {

// Converts between UTF-8 and UTF-16 without a failure result: malformed input becomes U+FFFD and
// the walk goes on. to_wide decodes bytes into a code point and hands it to append_utf16; to_utf8
// joins surrogate pairs and hands the result to append_utf8. Neither append helper checks its
// argument, so the decoding loops must pass only code points up to U+10FFFF that are not
// surrogates.
constexpr char32_t replacement = 0xFFFD;

void append_utf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<wchar_t>(c);
    return;
  }
  // Leaves 20 bits, split ten and ten over the pair: U+1F600 becomes 0xF600, which gives 0xD83D
  // and 0xDE00.
  c -= 0x10000;
  out += static_cast<wchar_t>(0xD800 + (c >> 10));
  out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_continuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

std::wstring to_wide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    if (b0 < 0x80) {
      out += static_cast<wchar_t>(b0);
      ++i;
      continue;
    }
    // Sequence length and the allowed range of the second byte, which rules
    // out overlong forms, surrogates and values above U+10FFFF (Unicode's
    // table of well-formed sequences).
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    char32_t c = 0;
    // C0 and C1 could only start overlong forms, so they end in the last branch, together with
    // stray continuation bytes and F5 to FF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3, c = b0 & 0x0F;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4, c = b0 & 0x07;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      append_utf16(out, replacement);
      ++i;
      continue;
    }
    std::size_t taken = 1;
    bool valid = true;
    for (; taken < length; ++taken) {
      if (i + taken >= text.size()) {
        valid = false;
        break;
      }
      const auto b = static_cast<std::uint8_t>(text[i + taken]);
      const bool in_range = taken == 1 ? (b >= low && b <= high) : is_continuation(b);
      if (!in_range) {
        valid = false;
        break;
      }
      c = (c << 6) | (b & 0x3F);
    }
    append_utf16(out, valid ? c : replacement);
    // After a bad sequence `taken` leaves out the offending byte, which is then read afresh as a
    // possible start: E2 82 41 gives one U+FFFD and then "A".
    i += taken;
  }
  return out;
}

std::string to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cuts the element to 16 unsigned bits first, so the range tests hold even where wchar_t is
    // wider or signed.
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[i]));
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      const auto next = static_cast<char32_t>(static_cast<std::uint16_t>(text[i + 1]));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // Pairs were consumed above, so a surrogate here stands alone. Only this unit is replaced; the
    // one after it is read on its own in the next round.
    const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    append_utf8(out, surrogate ? replacement : unit);
  }
  return out;
}

}  // namespace quellmar::platform::win32
