// Child processes: run one and wait for it, or start one and let it go.
// posix_process.cpp and win32_process.cpp implement it.
//
// A program given by bare name that is found nowhere on the search path
// fails with "program not found"; every other failure is the system error
// text (see system.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellmar::platform {

inline constexpr std::string_view program_not_found = "program not found";

// Windows' CREATE_NO_WINDOW; ignored elsewhere.
inline constexpr std::uint32_t create_no_window = 0x08000000;

class HeldFile;

struct ProcessSpec {
  // A path, or a bare name looked up the platform's way.
  std::string program;
  // When set, the program is this held file, which `program` names: on
  // POSIX the file that was opened is started, whatever the name leads to
  // by then, and `program` is only the name it is given (argv[0]). Windows
  // starts `program`, which the held file keeps from changing.
  const HeldFile* program_file = nullptr;
  // Arguments after the program name.
  std::vector<std::string> arguments;
  // Windows only: when set, the command line is exactly this text instead of
  // one built from `program` and `arguments` (the setup program needs its
  // last argument unquoted).
  std::optional<std::string> raw_command_line;
  // Added to the inherited environment, replacing variables of the same name.
  std::vector<std::pair<std::string, std::string>> added_environment;
  // Inherited when unset.
  std::optional<std::string> working_directory;
  std::uint32_t creation_flags = 0;
  // Standard input from the null device instead of ours: a child started for
  // our work must never read (and so steal) what arrives for us, such as the
  // requests of a client driving the program through its standard input.
  bool null_stdin = true;
  // Standard output and error captured; otherwise inherited.
  bool capture_output = false;
};

struct ProcessResult {
  int exit_code = 0;
  std::string standard_output;  // empty unless captured
};

// Starts the process and waits for it to end.
std::expected<ProcessResult, std::string> run_process(const ProcessSpec& spec);

// Starts the process and returns as soon as it exists, keeping no handle.
std::expected<void, std::string> start_detached(const ProcessSpec& spec);

}  // namespace quellmar::platform
