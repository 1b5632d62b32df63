// Every text of the text layer that can reach a person: why bytes are not
// UTF-8 and why Base64 does not decode. The engine's messages put them after
// their own prefix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quellmar::text::messages {

// --- UTF-8 ----------------------------------------------------------------------

inline std::string invalid_utf8(std::size_t length, std::size_t index) {
  return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
         std::to_string(index);
}

inline std::string incomplete_utf8(std::size_t index) {
  return "incomplete utf-8 byte sequence from index " + std::to_string(index);
}

// --- Base64 ---------------------------------------------------------------------

// `byte` is the symbol's value, `offset` its place in the input.
inline std::string invalid_base64_symbol(unsigned char byte, std::size_t offset) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

inline std::string invalid_base64_length(std::size_t length) {
  return "Invalid input length: " + std::to_string(length);
}

inline constexpr std::string_view invalid_base64_padding = "Invalid padding";

// A last symbol whose unused bits are not zero.
inline std::string invalid_base64_last_symbol(unsigned char byte, std::size_t offset) {
  return "Invalid last symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace quellmar::text::messages
