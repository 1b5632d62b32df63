// POSIX path rules for the platform interface: "/" separates, a leading "/"
// makes a path absolute.
#include "platform/paths.hpp"

namespace quellmar::platform {

std::string join_path(std::string_view left, std::string_view right) {
  std::string joined(left);
  if (!left.empty() && left.back() != '/') joined += '/';
  joined += right;
  return joined;
}

bool is_absolute_path(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

}  // namespace quellmar::platform
