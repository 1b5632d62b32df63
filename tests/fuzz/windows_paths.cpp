// Fuzz target: the Windows path rules, applied to the folder the user types
// in the wizard and to folders read from the environment and the registry.
// Besides running clean, joining keeps both parts whole, and a path that is
// absolute stays absolute whatever is joined to it.
#include "text/windows_paths.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace windows = quellmar::text::windows;
  FuzzedDataProvider provider(data, size);
  const std::string left = provider.ConsumeRandomLengthString();
  const std::string right = provider.ConsumeRemainingBytesAsString();

  const std::string joined = windows::join_path(left, right);
  if (!joined.starts_with(left) || !joined.ends_with(right)) std::abort();
  if (joined.size() > left.size() + right.size() + 1) std::abort();
  if (windows::is_absolute_path(left) && !windows::is_absolute_path(joined)) std::abort();
  (void)windows::is_absolute_path(right);
  return 0;
}
