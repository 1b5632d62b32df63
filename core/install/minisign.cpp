// minisign key and signature files, parsed the strict way: every line must
// be there, every Base64 line must decode to exactly the expected size, and
// only the two Ed25519 algorithm tags are known. Verification uses libsodium
// (Ed25519 detached signatures, BLAKE2b-512 via crypto_generichash).
#include "install/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "install/base64.hpp"

namespace quellmar {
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
  auto bytes = decode_base64(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(*bytes);
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& target, std::string_view source) {
  std::memcpy(target.data(), source.data(), N);
}

std::unexpected<std::string> invalid_encoding() {
  return std::unexpected(std::string(minisign_invalid_encoding));
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  const auto lines = first_lines(text, 2);
  if (lines.size() < 2) return invalid_encoding();
  const auto bytes = decode_line(lines[1], key_line_size);
  if (!bytes) return invalid_encoding();
  const std::string_view view(*bytes);
  if (view.substr(0, 2) != "Ed") {
    return std::unexpected(std::string(minisign_unsupported_algorithm));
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
    return std::unexpected(std::string(minisign_unsupported_algorithm));
  }
  MinisignSignature signature;
  signature.prehashed = algorithm == "ED";
  copy_bytes(signature.key_id, view.substr(2, 8));
  copy_bytes(signature.signature, view.substr(10, 64));
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  copy_bytes(signature.global_signature, *global);
  return signature;
}

bool minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                     std::string_view message) {
  // Safe to call from any thread and any number of times.
  if (sodium_init() < 0) return false;
  if (key.key_id != signature.key_id) return false;

  const auto* message_bytes = reinterpret_cast<const unsigned char*>(message.data());
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  const unsigned char* signed_bytes = message_bytes;
  unsigned long long signed_size = message.size();
  if (signature.prehashed) {
    static_assert(crypto_generichash_BYTES_MAX == 64);
    if (crypto_generichash(digest.data(), digest.size(), message_bytes, message.size(), nullptr,
                           0) != 0) {
      return false;
    }
    signed_bytes = digest.data();
    signed_size = digest.size();
  }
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

}  // namespace quellmar
