// Proving the downloaded setup program before it is run. The file is read
// whole once; the key is decoded before the signature so a broken build
// constant shows before a broken manifest; any failure after the read
// removes the file, so only a proven program stays on disk.
#include "install/signature.hpp"

#include "install/base64.hpp"
#include "install/minisign.hpp"
#include "platform/platform.hpp"

namespace quellmar {
namespace {

// Checks the bytes against both texts; the failure is the text to show.
std::expected<void, std::string> check(std::string_view public_key, std::string_view signature,
                                       std::string_view file_bytes) {
  auto key_text = decode_base64_text(public_key);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = parse_minisign_public_key(*key_text);
  if (!key) return std::unexpected(key.error());

  auto signature_text = decode_base64_text(signature);
  if (!signature_text) return std::unexpected(signature_text.error());
  auto parsed = parse_minisign_signature(*signature_text);
  if (!parsed) return std::unexpected(parsed.error());

  // Why it failed (another key, a changed byte) is not the user's concern.
  if (!minisign_verify(*key, *parsed, file_bytes)) {
    return std::unexpected(std::string(signature_mismatch));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> verify_setup_signature(std::string_view public_key,
                                                        const std::string& path,
                                                        std::string_view signature) {
  auto file_bytes = platform::read_file(path);
  if (!file_bytes) return std::unexpected(file_bytes.error());
  auto verified = check(public_key, signature, *file_bytes);
  if (!verified) {
    // Nothing useful can be done when the removal fails too.
    (void)platform::remove_file(path);
  }
  return verified;
}

}  // namespace quellmar
