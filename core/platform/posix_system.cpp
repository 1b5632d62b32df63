// POSIX system facts for the platform layer: the text of an errno value, the
// environment and the temporary folder. Depends on libc only.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/paths.hpp"
#include "platform/system.hpp"

namespace quellmar::platform {

std::string system_error_text(int code) {
  std::array<char, 256> buffer{};
  // glibc's strerror_r may return a static text instead of filling `buffer`.
  const char* text = strerror_r(code, buffer.data(), buffer.size());
  std::string description = text != nullptr ? text : "";
  while (!description.empty() && std::strchr(" \t\r\n\v\f", description.back()) != nullptr) {
    description.pop_back();
  }
  return description + " (os error " + std::to_string(code) + ")";
}

std::optional<std::string> environment_variable(std::string_view name) {
  // getenv races only with changes to the environment, and the program
  // never changes its own.
  const char* value = std::getenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::expected<std::string, std::string> temp_directory() {
  // An empty TMPDIR counts as unset, as it does for the C library.
  auto folder = environment_variable("TMPDIR");
  if (!folder || folder->empty()) return "/tmp";
  if (!is_absolute_path(*folder)) {
    return std::unexpected(std::string(temp_directory_not_absolute) + *folder);
  }
  return *folder;
}

}  // namespace quellmar::platform
