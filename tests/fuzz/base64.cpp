// Fuzz target: the Base64 decoder, which reads the minisign key compiled
// into the program and the signature files the release server sends. The
// decoder accepts canonical text only, so whatever it decodes must encode
// back to the very same text; whatever it refuses gets one of its four
// descriptions.
#include "text/base64.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base64_encoding.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace {

bool is_known_description(std::string_view text) {
  return text.starts_with("Invalid symbol ") || text.starts_with("Invalid input length: ") ||
         text.starts_with("Invalid last symbol ") || text == "Invalid padding";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto bytes = quellmar::text::decode_base64(input);
  if (bytes) {
    if (quellmar::fuzz::encode_base64(*bytes) != input) std::abort();
  } else if (!is_known_description(bytes.error())) {
    std::abort();
  }

  // The text form trims white space first and wants UTF-8 out; it may accept
  // only what the plain decoder accepts once trimmed.
  const auto text = quellmar::text::decode_base64_text(input);
  if (text) {
    const auto plain = quellmar::text::decode_base64(quellmar::text::trim_white_space(input));
    if (!plain || *plain != *text || !quellmar::text::check_utf8(*text)) std::abort();
  }
  return 0;
}
