// The user's private folder for temporary files on Windows.
#include "platform/private_folder.hpp"
#include "platform/system.hpp"

namespace quellmar::platform {

std::expected<std::string, std::string> private_temp_directory(std::string_view) {
  // The temporary folder Windows gives is the user's own (under the
  // profile), so it serves as it is.
  return temp_directory();
}

std::expected<std::string, std::string> private_cache_directory(std::string_view name) {
  return private_temp_directory(name);
}

}  // namespace quellmar::platform
