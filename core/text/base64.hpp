// Standard Base64 (RFC 4648 alphabet, canonical "=" padding, no stray
// trailing bits) with the decoder's descriptions the user may see, and the
// decoding of Base64 text to UTF-8 text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quellmar::text {

// The bytes that `input` encodes, or one of messages::invalid_base64_symbol,
// invalid_base64_length, invalid_base64_last_symbol (each with the byte's
// value and its offset in `input`) and invalid_base64_padding. No white
// space is skipped.
std::expected<std::string, std::string> decode_base64(std::string_view input);

// `text` trimmed of Unicode white space at both ends, Base64-decoded, and
// checked to be UTF-8. Returns the decoded text, or the decoder's or the
// UTF-8 check's description.
std::expected<std::string, std::string> decode_base64_text(std::string_view text);

}  // namespace quellmar::text
