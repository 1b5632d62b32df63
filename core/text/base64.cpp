// Standard Base64 decoding with canonical padding. The order of the checks
// decides which description a bad input gets, and follows the common Rust
// decoder (the `base64` crate's standard engine), whose texts users of
// minisign-based tools know:
//   1. an input whose length is 1 more than a multiple of 4 and whose last
//      byte is neither "=" nor in the alphabet: that byte is the invalid one;
//   2. every full quad but the last: the first byte outside the alphabet
//      ("=" included) is invalid;
//   3. the last 1..4 bytes: "=" in its first two places, or a symbol after
//      "=", is an invalid symbol (the first "=" reported); a lone symbol is
//      an invalid length; symbols plus "=" not filling a quad is invalid
//      padding; unused bits set in the last symbol are an invalid last
//      symbol.
#include "text/base64.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/messages.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace quellmar::text {
namespace {

constexpr std::uint8_t invalid = 0xFF;
constexpr unsigned char pad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(invalid);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr auto table = make_table();

std::unexpected<std::string> invalid_symbol(unsigned char byte, std::size_t offset) {
  return std::unexpected(messages::invalid_base64_symbol(byte, offset));
}

// Decodes the last 1..4 bytes of the input, starting at `start`.
std::expected<void, std::string> decode_tail(std::string_view input, std::size_t start,
                                             std::string& out) {
  std::array<std::uint8_t, 4> values{};
  std::size_t symbols = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  unsigned char last_symbol = 0;
  for (std::size_t i = start; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (byte == pad) {
      if (i - start < 2) return invalid_symbol(byte, i);
      if (pads == 0) first_pad = i;
      ++pads;
      continue;
    }
    if (pads > 0) return invalid_symbol(pad, first_pad);
    if (table[byte] == invalid) return invalid_symbol(byte, i);
    last_symbol = byte;
    values[symbols++] = table[byte];
  }
  if (!input.empty() && symbols < 2) {
    return std::unexpected(messages::invalid_base64_length(start + symbols));
  }
  if ((symbols + pads) % 4 != 0)
    return std::unexpected(std::string(messages::invalid_base64_padding));

  const std::uint32_t bits = (std::uint32_t{values[0]} << 18) | (std::uint32_t{values[1]} << 12) |
                             (std::uint32_t{values[2]} << 6) | std::uint32_t{values[3]};
  const std::size_t bytes = symbols * 6 / 8;
  const std::uint32_t unused = (std::uint32_t{1} << (24 - bytes * 8)) - 1;
  if ((bits & unused) != 0) {
    return std::unexpected(messages::invalid_base64_last_symbol(last_symbol, start + symbols - 1));
  }
  for (std::size_t k = 0; k < bytes; ++k) {
    out.push_back(static_cast<char>((bits >> (16 - 8 * k)) & 0xFF));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view input) {
  const std::size_t remainder = input.size() % 4;
  if (remainder == 1) {
    // A stray byte at the end (typically a line break) is named as such
    // rather than blamed on the length.
    const auto last = static_cast<unsigned char>(input.back());
    if (last != pad && table[last] == invalid) return invalid_symbol(last, input.size() - 1);
  }
  // The last quad, full or not, may hold padding and is decoded on its own.
  std::size_t body = input.size() - remainder;
  if (remainder == 0 && body >= 4) body -= 4;

  std::string out;
  out.reserve(input.size() / 4 * 3 + 3);
  for (std::size_t quad = 0; quad < body; quad += 4) {
    std::uint32_t bits = 0;
    for (std::size_t i = quad; i < quad + 4; ++i) {
      const auto byte = static_cast<unsigned char>(input[i]);
      if (table[byte] == invalid) return invalid_symbol(byte, i);
      bits = (bits << 6) | table[byte];
    }
    out.push_back(static_cast<char>((bits >> 16) & 0xFF));
    out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    out.push_back(static_cast<char>(bits & 0xFF));
  }
  if (auto tail = decode_tail(input, body, out); !tail) return std::unexpected(tail.error());
  return out;
}

std::expected<std::string, std::string> decode_base64_text(std::string_view text) {
  auto bytes = decode_base64(trim_white_space(text));
  if (!bytes) return bytes;
  if (auto valid = check_utf8(*bytes); !valid) return std::unexpected(valid.error());
  return bytes;
}

}  // namespace quellmar::text
