// The small facts the system answers: the text of a system error, the
// environment and the temporary folder. posix_system.cpp and win32_system.cpp
// implement it.
//
// Every failure of the platform layer is the system error text: the system's
// description of the error code without trailing white space, then
// " (os error N)".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quellmar::platform {

inline constexpr std::string_view temp_directory_not_absolute =
    "the temporary folder is not an absolute path: ";

// "description (os error N)" for a system error code (errno or GetLastError).
std::string system_error_text(int code);

// The value of an environment variable, as UTF-8; nullopt when it is unset.
std::optional<std::string> environment_variable(std::string_view name);

// The user's temporary folder (POSIX: TMPDIR, else /tmp; Windows:
// GetTempPath2W where available, else GetTempPathW), always an absolute
// path: a file named there is never looked for relative to the current
// folder. Fails with the system error text when the system cannot tell, or
// with "the temporary folder is not an absolute path: " + what it named.
std::expected<std::string, std::string> temp_directory();

}  // namespace quellmar::platform
