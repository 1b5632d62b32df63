// Fuzz target: the Content-Length rule, applied to a header the release
// server (or anything between it and us) sends. Compared with the plain
// reading: an optional "+", then decimal digits whose value fits in 64 bits.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "release/http_client.hpp"

namespace {

std::optional<std::uint64_t> plain_reading(std::string_view raw) {
  if (raw.starts_with('+')) raw.remove_prefix(1);
  if (raw.empty() || raw.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  if (error != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  if (quellmar::release::parse_content_length(raw) != plain_reading(raw)) std::abort();
  return 0;
}
