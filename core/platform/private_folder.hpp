// The user's private folder for temporary files, where nobody else can plant,
// replace or hold a file. posix_private_folder.cpp and
// win32_private_folder.cpp implement it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quellmar::platform {

inline constexpr std::string_view home_directory_missing = "HOME is not set to an absolute path";
inline constexpr std::string_view private_directory_not_private =
    "the folder is not this user's alone: ";

// A folder for this user's temporary files that no other user can write
// into, so nobody can plant, replace or hold a file there: the setup
// program, the window's meeting point. Windows: temp_directory(), already the user's
// own. POSIX, where the temporary folder is shared by every user: the folder
// `name` inside $XDG_RUNTIME_DIR when that is an absolute folder of this user
// that nobody else can write, else private_cache_directory(name). Missing
// folders are made with mode 0700. Every folder on the way from the root
// must belong to root or the user and be writable by nobody else unless it
// is sticky; links on the way are followed, and must belong to root or the
// user too. Fails with the system error text, with home_directory_missing,
// or with private_directory_not_private + a folder on the way that fails
// that rule, or + the folder itself when what is there is not a folder of
// this user (a link, say) or others may write to it.
std::expected<std::string, std::string> private_temp_directory(std::string_view name);

// Such a folder, always inside the user's cache folder ($XDG_CACHE_HOME
// when absolute, else $HOME/.cache), never the runtime folder: a runtime
// folder is there in a login session's terminal and missing in another
// one (after su, over ssh without a session), so whatever must be one per
// user, such as the install lock, lies here. Windows: temp_directory().
std::expected<std::string, std::string> private_cache_directory(std::string_view name);

// The program's own folder name there, for every private file it keeps.
inline constexpr std::string_view private_folder_name = "quellmar";

}  // namespace quellmar::platform
