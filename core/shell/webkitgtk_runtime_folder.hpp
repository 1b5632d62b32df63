// The folder where this user's running copies of the installer meet:
// $XDG_RUNTIME_DIR, which the session makes for the user alone, or, without
// one, a folder of the user's own under the cache folder. Other users can
// neither enter it nor leave anything in it, and that is what keeps them out
// of the single-instance check. Linux backend only (POSIX calls).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quellmar::shell {

// The folder, checked: a real folder (not a symbolic link) owned by this user
// with no access for group or others. A $XDG_RUNTIME_DIR that fails the
// check is passed over, as if unset, for "<cache>/quellmar-installer"
// ($XDG_CACHE_HOME or ~/.cache), made 0700 when missing. An error says why
// neither could be used.
std::expected<std::filesystem::path, std::string> private_runtime_folder();

}  // namespace quellmar::shell
