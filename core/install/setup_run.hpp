// The silent run of the launcher's setup program and the check that it
// really installed the launcher. Uses the platform layer's processes and
// file metadata.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace quellmar::install {

// The Windows command line of the setup program: the program path in quotes,
// then /S, /NS and "/D=" with the folder appended raw. The folder must stay
// unquoted and unescaped even with spaces, which is why the command line is
// built here rather than from an argument vector.
std::string setup_command_line(std::string_view setup_path, std::string_view folder);

// Runs the setup program held in `setup` (the file verified at
// `setup_path`, the name it is given) into `folder` and waits for it, with
// no time limit.
// Success needs exit code 0 and the launcher executable as a regular file in
// `folder`. Errors: messages::setup_start_failed + system text when it
// cannot start (or + messages::setup_not_a_full_path + `setup_path` for a
// relative one, which is never started), else messages::setup_unfinished.
std::expected<void, std::string> run_setup(const platform::HeldFile& setup,
                                           const std::string& setup_path,
                                           const std::string& folder);

}  // namespace quellmar::install
