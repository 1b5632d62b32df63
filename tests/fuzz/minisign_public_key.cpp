// Fuzz target: the minisign public-key parser, which reads the key compiled
// into the program. A key it accepts, written out again in the file format,
// must read back as the same key; anything refused gets one of the two
// minisign descriptions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base64_encoding.hpp"
#include "release/messages.hpp"
#include "release/minisign.hpp"

namespace {

std::string_view bytes_of(const auto& array) {
  return {reinterpret_cast<const char*>(array.data()), array.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto key = quellmar::release::parse_minisign_public_key(text);
  if (!key) {
    if (key.error() != quellmar::release::messages::minisign_invalid_encoding &&
        key.error() != quellmar::release::messages::minisign_unsupported_algorithm) {
      std::abort();
    }
    return 0;
  }
  const std::string written =
      "untrusted comment: again\n" +
      quellmar::fuzz::encode_base64("Ed" + std::string(bytes_of(key->key_id)) +
                                    std::string(bytes_of(key->key))) +
      "\n";
  const auto again = quellmar::release::parse_minisign_public_key(written);
  if (!again || again->key_id != key->key_id || again->key != key->key) std::abort();
  return 0;
}
