// Fuzz target: the reader of `reg query` output, the text another program
// prints about a registry value anyone in the user's session can write.
// What it picks out must come from one line, be valid UTF-8, not empty and not
// wrapped in quotes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "install/registry.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const auto value = quellmar::install::parse_reg_query_output(output);
  if (!value) return 0;
  if (value->empty() || !quellmar::text::check_utf8(*value)) std::abort();
  if (value->find('\n') != std::string_view::npos) std::abort();
  if (value->front() == '"' || value->back() == '"') std::abort();
  return 0;
}
