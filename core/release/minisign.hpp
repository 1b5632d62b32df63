// minisign public keys and signatures: parsing their text files strictly and
// verifying a message with libsodium (Ed25519; BLAKE2b-512 prehash for "ED").
// Secret keys are never handled here.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quellmar::release {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // algorithm "ED": the signature covers BLAKE2b-512(message)
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// Parses the text of a public-key file: an untrusted-comment line, then the
// Base64 of "Ed" + 8-byte key ID + 32-byte key. Lines end in \n or \r\n.
// Errors: messages::minisign_invalid_encoding, messages::minisign_unsupported_algorithm.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Parses the text of a signature file: untrusted comment, Base64 of "Ed" or
// "ED" + key ID + 64-byte signature, "trusted comment: ..." and the Base64
// of the 64-byte global signature. Errors as above.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// True when the key IDs match, the signature holds over `message` (or its
// digest) and the global signature holds over signature + trusted comment.
bool minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                     std::string_view message);

using MinisignDigest = std::array<std::uint8_t, 64>;

// BLAKE2b-512 of a message fed in pieces: a prehashed signature can be
// checked while a large file is read, without holding the file.
class MinisignPrehash {
 public:
  MinisignPrehash();
  void update(std::string_view piece);
  MinisignDigest finish();

 private:
  // libsodium's crypto_generichash_state, kept opaque so this header does not
  // pull in sodium.h.
  alignas(64) std::array<unsigned char, 384> state_{};
};

// minisign_verify for a prehashed ("ED") signature, given the digest of the
// message; false for a legacy signature.
bool minisign_verify_digest(const MinisignPublicKey& key, const MinisignSignature& signature,
                            const MinisignDigest& digest);

}  // namespace quellmar::release
