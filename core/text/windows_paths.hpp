// Windows path rules as pure text functions, so that every host can compile
// and test them. The Windows platform layer calls these; std::filesystem is
// not used because libstdc++'s Windows build misjudges UNC and verbatim
// paths and joins "C:" with "x" as "C:x".
#pragma once

#include <string>
#include <string_view>

namespace quellmar::text::windows {

// `left` and `right` joined with one backslash, unless `left` is empty (the
// result is `right` alone) or already ends with a backslash or a slash.
std::string join_path(std::string_view left, std::string_view right);

// True when `path` has both a prefix and a root: C:\x, C:/x, \\server\share,
// \\?\C:\x, \\.\device. False for \x (root only), C:x and C: (prefix only),
// relative paths and the empty text. White space is not trimmed here.
bool is_absolute_path(std::string_view path);

}  // namespace quellmar::text::windows
