// UTF-8 scanning for the text helpers. The strict check and the lossy
// decoder share one scanner, so a sequence the check calls malformed is
// exactly the span the decoder replaces with U+FFFD.
#include "release/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace quellmar::release {
namespace {

// Where the first malformed sequence starts and how long it is; no length
// when the text ends inside a sequence that was well-formed so far.
struct Utf8Fault {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> length;
};

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Scans `bytes` from `start`. Returns the first fault, or nullopt when the
// rest is well-formed. A malformed sequence is the lead byte plus the
// continuation bytes that were acceptable before the offending one.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes, std::size_t start) {
  const std::size_t size = bytes.size();
  std::size_t index = start;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  while (index < size) {
    const std::size_t begin = index;
    const unsigned char first = at(index);
    if (first < 0x80) {
      ++index;
      continue;
    }
    const std::size_t width = first >= 0xC2 && first <= 0xDF   ? 2
                              : first >= 0xE0 && first <= 0xEF ? 3
                              : first >= 0xF0 && first <= 0xF4 ? 4
                                                               : 0;
    if (width == 0) return Utf8Fault{begin, 1};
    // The second byte's range depends on the lead byte: it excludes overlong
    // forms, surrogates and code points above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
    for (std::size_t k = 1; k < width; ++k) {
      if (begin + k >= size) return Utf8Fault{begin, std::nullopt};
      const unsigned char next = at(begin + k);
      const bool fits = k == 1 ? next >= low && next <= high : is_continuation(next);
      if (!fits) return Utf8Fault{begin, k};
    }
    index = begin + width;
  }
  return std::nullopt;
}

// The code point of the well-formed sequence at `index` and its length, or
// nullopt when the bytes there are not one.
std::optional<std::pair<char32_t, std::size_t>> decode_one(std::string_view text,
                                                           std::size_t index) {
  const std::size_t limit = std::min(text.size(), index + 4);
  const auto fault = find_utf8_fault(text.substr(0, limit), index);
  if (fault && fault->valid_up_to == index) return std::nullopt;
  const auto first = static_cast<unsigned char>(text[index]);
  const std::size_t width = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
  const unsigned char lead_bits = width == 1 ? 0x7F : width == 2 ? 0x1F : width == 3 ? 0x0F : 0x07;
  char32_t code = first & lead_bits;
  for (std::size_t k = 1; k < width; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[index + k]) & 0x3Fu);
  }
  return std::pair{code, width};
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_one(text, begin);
    if (!decoded || !is_white_space(decoded->first)) break;
    begin += decoded->second;
  }
  // From the back: the last sequence starts at most three continuation bytes
  // before the end, and must end exactly there.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const auto decoded = decode_one(text, start);
    if (!decoded || start + decoded->second != end || !is_white_space(decoded->first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t index = 0;
  while (auto fault = find_utf8_fault(bytes, index)) {
    text.append(bytes.substr(index, fault->valid_up_to - index));
    text.append("\xEF\xBF\xBD");
    if (!fault->length) return text;
    index = fault->valid_up_to + *fault->length;
  }
  text.append(bytes.substr(index));
  return text;
}

std::expected<void, std::string> check_utf8(std::string_view bytes) {
  const auto fault = find_utf8_fault(bytes, 0);
  if (!fault) return {};
  if (fault->length) {
    return std::unexpected("invalid utf-8 sequence of " + std::to_string(*fault->length) +
                           " bytes from index " + std::to_string(fault->valid_up_to));
  }
  return std::unexpected("incomplete utf-8 byte sequence from index " +
                         std::to_string(fault->valid_up_to));
}

}  // namespace quellmar::release
