// The user's private folder, where nobody else can plant, replace or hold a
// file, and whose place no terminal can change. posix_private_folder.cpp and
// win32_private_folder.cpp implement it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quellmar::platform {

inline constexpr std::string_view no_private_base =
    "this user has no home folder in the user database and no runtime folder of their own";
inline constexpr std::string_view private_directory_not_private =
    "the folder is not this user's alone: ";

// The folder under which the user's private folders lie, from the system
// alone, never from a variable of the environment: two runs of one user in
// two terminals, whatever each one has set, get the same folder. POSIX: the
// home folder that the user database (getpwuid_r) gives for the effective
// user, + "/.cache"; for a user without an entry there, /run/user/<uid> when
// it is the user's own (theirs, mode 0700, no link), else no_private_base.
// Windows: the known folder LocalAppData (SHGetKnownFolderPath), which lies in
// the user's profile. Touches no file. Builds that build the tests
// (QUELLMAR_TESTS) take the folder from QUELLMAR_TEST_PRIVATE_BASE when it
// is set, so that each test has one of its own; the published installer is
// built without them.
std::expected<std::string, std::string> private_base_directory();

// The folder `name` inside private_base_directory(), for the files that must
// be one per user (the install lock) and the files nobody else may touch
// (the setup program beside it). Missing folders are made (mode 0700 on
// POSIX). POSIX: every folder on the way from the root must belong to root
// or the user and be writable by nobody else unless it is sticky; links on
// the way are followed, relative ones from the folder that holds them, and
// must belong to root or the user too. Fails with the system error text,
// with no_private_base, or with private_directory_not_private + a folder on
// the way that fails that rule, or + the folder itself when what is there is
// not a folder of this user (a link, say) or others may write to it.
std::expected<std::string, std::string> private_directory(std::string_view name);

// The program's own folder name there, for every private file it keeps.
inline constexpr std::string_view private_folder_name = "quellmar";

}  // namespace quellmar::platform
