// Assembly of the installer program: the shell's settings, the command
// layer bound to the compiled-in release configuration, and the application
// context (identity, window, content
// policy, permissions, assets) built on its own thread. Depends on the shell,
// the command layer and the generated configuration.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace quellmar::app {

// Exit status of every failed start.
inline constexpr int start_failure_status = 101;
// Exit status when the window, once up, could not go on (the web engine
// failed under it): a failure like any other program's, and not a failed
// start, which scripts that start the installer tell apart by 101.
inline constexpr int stopped_status = 1;

// Stack of the thread that builds the application context.
inline constexpr std::size_t context_stack_bytes = std::size_t{8} << 20;

// Starts the program and runs it until the window closes or a launch
// succeeds; returns the exit status (101 after a failed start, 1 when the
// window had to close once up, each with the report on standard error). The caller ends the process
// with that status at once, without destructors: an installation's worker may still be waiting on
// the network when the window closes, and nothing waits for it.
int run_installer(int argc, char** argv);

}  // namespace quellmar::app
