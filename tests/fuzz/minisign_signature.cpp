// Fuzz target: the minisign signature parser, which reads the signature text
// the release manifest carries. A signature it accepts, written out again in
// the file format, must read back as the same signature; anything refused
// gets one of the two minisign descriptions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base64_encoding.hpp"
#include "release/messages.hpp"
#include "release/minisign.hpp"

namespace {

std::string bytes_of(const auto& array) {
  return {reinterpret_cast<const char*>(array.data()), array.size()};
}

bool same(const quellmar::release::MinisignSignature& left,
          const quellmar::release::MinisignSignature& right) {
  return left.prehashed == right.prehashed && left.key_id == right.key_id &&
         left.signature == right.signature && left.trusted_comment == right.trusted_comment &&
         left.global_signature == right.global_signature;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto signature = quellmar::release::parse_minisign_signature(text);
  if (!signature) {
    if (signature.error() != quellmar::release::messages::minisign_invalid_encoding &&
        signature.error() != quellmar::release::messages::minisign_unsupported_algorithm) {
      std::abort();
    }
    return 0;
  }
  // CRLF line ends: the parser drops one "\r" before each "\n", so a trusted
  // comment that itself ends in "\r" keeps it.
  using quellmar::fuzz::encode_base64;
  const std::string written =
      "untrusted comment: again\r\n" +
      encode_base64((signature->prehashed ? "ED" : "Ed") + bytes_of(signature->key_id) +
                    bytes_of(signature->signature)) +
      "\r\ntrusted comment: " + signature->trusted_comment + "\r\n" +
      encode_base64(bytes_of(signature->global_signature)) + "\r\n";
  const auto again = quellmar::release::parse_minisign_signature(written);
  if (!again || !same(*again, *signature)) std::abort();
  return 0;
}
