// Proving the downloaded setup program before it is run. The file is held
// open from the first byte read to the run, so what runs is what was read.
// The key is decoded before the signature so a broken build constant shows
// before a broken manifest; a file that cannot be read is reported first
// and left in place; any other failure removes the file, so only a proven
// program stays on disk.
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

// Reads the held file and checks it; `read_failed` tells the caller to keep
// it.
std::expected<void, std::string> check_file(std::string_view public_key,
                                            std::string_view signature_text,
                                            const platform::HeldFile& file, bool& read_failed) {
  const auto key = decode_public_key(public_key);
  const auto signature =
      key ? decode_signature(signature_text) : std::expected<MinisignSignature, std::string>{};

  bool holds = false;
  if (key && signature && signature->prehashed) {
    MinisignPrehash prehash;
    auto read = file.read_in_pieces([&prehash](std::string_view piece) { prehash.update(piece); });
    if (!read) {
      read_failed = true;
      return std::unexpected(read.error());
    }
    holds = minisign_verify_digest(*key, *signature, prehash.finish());
  } else {
    auto file_bytes = file.read_all();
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

std::expected<platform::HeldFile, std::string> verify_setup_signature(std::string_view public_key,
                                                                      const std::string& path,
                                                                      std::string_view signature) {
  bool read_failed = false;
  std::expected<void, std::string> verified;
  {
    auto file = platform::HeldFile::open(path);
    if (!file) return std::unexpected(std::move(file.error()));
    verified = check_file(public_key, signature, *file, read_failed);
    if (verified) return std::move(*file);
  }
  // Released before: Windows deletes no file that is held open. Nothing
  // useful can be done when the removal fails too.
  if (!read_failed) (void)platform::remove_file(path);
  return std::unexpected(std::move(verified.error()));
}

}  // namespace quellmar::release
