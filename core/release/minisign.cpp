// minisign key and signature files, parsed the strict way: every line must
// be there, every Base64 line must decode to exactly the expected size, and
// only the two Ed25519 algorithm tags are known. Verification uses libsodium
// (Ed25519 detached signatures, BLAKE2b-512 via crypto_generichash).
#include "release/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "release/messages.hpp"
#include "text/base64.hpp"

namespace quellmar::release {
namespace {

constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t key_line_size = 2 + 8 + 32;
constexpr std::size_t signature_line_size = 2 + 8 + 64;
constexpr std::size_t global_signature_size = 64;

// The first lines of `text`, each without its "\n" or "\r\n". A final line
// without a line break counts; nothing after `count` lines is looked at.
std::vector<std::string_view> first_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  while (lines.size() < count && !text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

// The bytes of a Base64 line (surrounding blanks allowed) when they are
// exactly `size` long.
std::optional<std::string> decode_line(std::string_view line, std::size_t size) {
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
  auto bytes = text::decode_base64(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(*bytes);
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& target, std::string_view source) {
  std::ranges::copy_n(source.begin(), N, target.begin());
}

std::unexpected<std::string> invalid_encoding() {
  return std::unexpected(std::string(messages::minisign_invalid_encoding));
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  const auto lines = first_lines(text, 2);
  if (lines.size() < 2) return invalid_encoding();
  const auto bytes = decode_line(lines[1], key_line_size);
  if (!bytes) return invalid_encoding();
  const std::string_view view(*bytes);
  if (view.substr(0, 2) != "Ed") {
    return std::unexpected(std::string(messages::minisign_unsupported_algorithm));
  }
  MinisignPublicKey key;
  copy_bytes(key.key_id, view.substr(2, 8));
  copy_bytes(key.key, view.substr(10, 32));
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  const auto lines = first_lines(text, 4);
  if (lines.size() < 4) return invalid_encoding();
  const auto bytes = decode_line(lines[1], signature_line_size);
  const auto global = decode_line(lines[3], global_signature_size);
  if (!bytes || !global || !lines[2].starts_with(trusted_prefix)) return invalid_encoding();
  const std::string_view view(*bytes);
  const std::string_view algorithm = view.substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    return std::unexpected(std::string(messages::minisign_unsupported_algorithm));
  }
  MinisignSignature signature;
  signature.prehashed = algorithm == "ED";
  copy_bytes(signature.key_id, view.substr(2, 8));
  copy_bytes(signature.signature, view.substr(10, 64));
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  copy_bytes(signature.global_signature, *global);
  return signature;
}

namespace {

// Checks the key ID, the signature over `signed_bytes` (the message itself or
// its digest) and the global signature over signature + trusted comment.
bool verify_signed_bytes(const MinisignPublicKey& key, const MinisignSignature& signature,
                         const unsigned char* signed_bytes, unsigned long long signed_size) {
  // Safe to call from any thread and any number of times.
  if (sodium_init() < 0) return false;
  if (key.key_id != signature.key_id) return false;
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes, signed_size,
                                  key.key.data()) != 0) {
    return false;
  }

  // The global signature binds the trusted comment to this signature.
  std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  return crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                     global_message.size(), key.key.data()) == 0;
}

crypto_generichash_state* sodium_state(std::array<unsigned char, 384>& storage) {
  static_assert(sizeof(crypto_generichash_state) <= 384);
  static_assert(alignof(crypto_generichash_state) <= 64);
  return reinterpret_cast<crypto_generichash_state*>(storage.data());
}

}  // namespace

MinisignPrehash::MinisignPrehash() {
  static_assert(crypto_generichash_BYTES_MAX == std::tuple_size_v<MinisignDigest>);
  // Picks the fastest BLAKE2b code for this processor; hashing works without.
  [[maybe_unused]] const int initialised = sodium_init();
  crypto_generichash_init(sodium_state(state_), nullptr, 0, crypto_generichash_BYTES_MAX);
}

void MinisignPrehash::update(std::string_view piece) {
  crypto_generichash_update(sodium_state(state_),
                            reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

MinisignDigest MinisignPrehash::finish() {
  MinisignDigest digest{};
  crypto_generichash_final(sodium_state(state_), digest.data(), digest.size());
  return digest;
}

bool minisign_verify_digest(const MinisignPublicKey& key, const MinisignSignature& signature,
                            const MinisignDigest& digest) {
  if (!signature.prehashed) return false;
  return verify_signed_bytes(key, signature, digest.data(), digest.size());
}

bool minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                     std::string_view message) {
  if (signature.prehashed) {
    MinisignPrehash prehash;
    prehash.update(message);
    return minisign_verify_digest(key, signature, prehash.finish());
  }
  return verify_signed_bytes(key, signature, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size());
}

}  // namespace quellmar::release
