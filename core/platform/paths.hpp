// Path rules of the platform the program runs on. posix_paths.cpp and
// win32_paths.cpp implement it.
#pragma once

#include <string>
#include <string_view>

namespace quellmar::platform {

std::string join_path(std::string_view left, std::string_view right);
bool is_absolute_path(std::string_view path);

}  // namespace quellmar::platform
