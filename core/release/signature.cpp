// Proving the downloaded setup program before it is run. The key is decoded
// before the signature so a broken build constant shows before a broken
// manifest; a file that cannot be read is reported first and left in place;
// any other failure removes the file, so only a proven program stays on disk.
//
// Both texts are decoded before the file is read so that a prehashed
// signature is checked as the file streams through BLAKE2b: a setup program
// of hundreds of megabytes is then never held in memory. A legacy signature
// covers the bytes themselves, and Ed25519 needs them all at once.
#include "release/signature.hpp"

#include "platform/files.hpp"
#include "release/messages.hpp"
#include "release/minisign.hpp"
#include "text/base64.hpp"

namespace quellmar::release {
namespace {

std::expected<MinisignPublicKey, std::string> decode_public_key(std::string_view text) {
  auto decoded = text::decode_base64_text(text);
  if (!decoded) return std::unexpected(decoded.error());
  return parse_minisign_public_key(*decoded);
}

std::expected<MinisignSignature, std::string> decode_signature(std::string_view text) {
  auto decoded = text::decode_base64_text(text);
  if (!decoded) return std::unexpected(decoded.error());
  return parse_minisign_signature(*decoded);
}

// Reads the file and checks it; `read_failed` tells the caller to keep it.
std::expected<void, std::string> check_file(std::string_view public_key,
                                            std::string_view signature_text,
                                            const std::string& path, bool& read_failed) {
  const auto key = decode_public_key(public_key);
  const auto signature =
      key ? decode_signature(signature_text) : std::expected<MinisignSignature, std::string>{};

  bool holds = false;
  if (key && signature && signature->prehashed) {
    MinisignPrehash prehash;
    auto read = platform::read_file_in_pieces(
        path, [&prehash](std::string_view piece) { prehash.update(piece); });
    if (!read) {
      read_failed = true;
      return std::unexpected(read.error());
    }
    holds = minisign_verify_digest(*key, *signature, prehash.finish());
  } else {
    auto file_bytes = platform::read_file(path);
    if (!file_bytes) {
      read_failed = true;
      return std::unexpected(file_bytes.error());
    }
    if (!key) return std::unexpected(key.error());
    if (!signature) return std::unexpected(signature.error());
    holds = minisign_verify(*key, *signature, *file_bytes);
  }
  // Why it failed (another key, a changed byte) is not the user's concern.
  if (!holds) return std::unexpected(std::string(messages::signature_mismatch));
  return {};
}

}  // namespace

std::expected<void, std::string> verify_setup_signature(std::string_view public_key,
                                                        const std::string& path,
                                                        std::string_view signature) {
  bool read_failed = false;
  auto verified = check_file(public_key, signature, path, read_failed);
  if (!verified && !read_failed) {
    // Nothing useful can be done when the removal fails too.
    (void)platform::remove_file(path);
  }
  return verified;
}

}  // namespace quellmar::release
