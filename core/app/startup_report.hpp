// Test builds only: what the start-up benchmark reads on standard error,
// each report one line ending in " at " and the wall-clock time in
// milliseconds since the Unix epoch: the page's first get_context call, and
// for the breakdown each stage the start passes. Depends on the shell's
// interface only.
#pragma once

#include <chrono>
#include <string_view>

#include "shell/shell.hpp"

namespace quellmar::app {

// Prints "stage <stage> at <milliseconds>".
void print_stage(std::string_view stage, std::chrono::system_clock::time_point at);

// Hands every call on to `handler`, printing "first get_context at
// <milliseconds>" when the page first asks for its context.
shell::CommandHandler reporting_first_context_call(shell::CommandHandler handler);

}  // namespace quellmar::app
