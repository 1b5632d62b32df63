// UTF-8 decoding and encoding (see utf8.hpp). The check and the lossy
// decoder both go through decode(), so a sequence the check calls malformed
// is exactly the span the lossy decoder replaces with U+FFFD.
#include "text/utf8.hpp"

#include <cstdint>

#include "text/messages.hpp"

namespace quellmar::text {
namespace utf8 {

Sequence decode(std::string_view text, std::size_t index) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = at(index);
  if (lead < 0x80) return {Status::valid, lead, 1};
  // Length, the lead byte's bits and the allowed range of the second byte,
  // which rules out overlong forms, surrogates and values above U+10FFFF
  // (Unicode's table of well-formed byte sequences).
  std::size_t length = 0;
  char32_t code_point = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Status::malformed, replacement_character, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (index + k >= text.size()) return {Status::truncated, replacement_character, k};
    const std::uint8_t byte = at(index + k);
    const bool fits = k == 1 ? byte >= low && byte <= high : is_continuation(byte);
    if (!fits) return {Status::malformed, replacement_character, k};
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {Status::valid, code_point, length};
}

void append(std::string& out, char32_t code_point) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (code_point < 0x80) {
    out += byte(code_point);
  } else if (code_point < 0x800) {
    out += byte(0xC0 | (code_point >> 6));
    out += byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += byte(0xE0 | (code_point >> 12));
    out += byte(0x80 | ((code_point >> 6) & 0x3F));
    out += byte(0x80 | (code_point & 0x3F));
  } else {
    out += byte(0xF0 | (code_point >> 18));
    out += byte(0x80 | ((code_point >> 12) & 0x3F));
    out += byte(0x80 | ((code_point >> 6) & 0x3F));
    out += byte(0x80 | (code_point & 0x3F));
  }
}

}  // namespace utf8

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t index = 0; index < bytes.size();) {
    const auto sequence = utf8::decode(bytes, index);
    if (sequence.status == utf8::Status::valid) {
      text.append(bytes.substr(index, sequence.length));
    } else {
      utf8::append(text, utf8::replacement_character);
    }
    index += sequence.length;
  }
  return text;
}

std::expected<void, std::string> check_utf8(std::string_view bytes) {
  for (std::size_t index = 0; index < bytes.size();) {
    const auto sequence = utf8::decode(bytes, index);
    if (sequence.status == utf8::Status::malformed) {
      return std::unexpected(messages::invalid_utf8(sequence.length, index));
    }
    if (sequence.status == utf8::Status::truncated) {
      return std::unexpected(messages::incomplete_utf8(index));
    }
    index += sequence.length;
  }
  return {};
}

}  // namespace quellmar::text
