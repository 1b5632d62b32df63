// Windows path rules for the platform interface: the pure rules of
// text/windows_paths.hpp, which every host tests.
#include "platform/paths.hpp"
#include "text/windows_paths.hpp"

namespace quellmar::platform {

std::string join_path(std::string_view left, std::string_view right) {
  return text::windows::join_path(left, right);
}

bool is_absolute_path(std::string_view path) {
  return text::windows::is_absolute_path(path);
}

}  // namespace quellmar::platform
