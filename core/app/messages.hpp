// Every text of the program's assembly, in one place: what it prints on the
// standard error stream when the program cannot start (the Portuguese prefix
// first, before the shell's own reason) and the faults it names on the way.
#pragma once

#include <string>
#include <string_view>

namespace quellmar::app::messages {

// Before the reason of a start the shell could not complete.
inline constexpr std::string_view start_failed = "falha ao iniciar o instalador: ";
// Before the platform's reason the context thread could not be made.
inline constexpr std::string_view no_context_thread = "unable to create thread with 8MiB stack: ";
// Before the first setting at fault.
inline constexpr std::string_view no_context = "failed to create the application context: ";
inline constexpr std::string_view context_thread_did_not_run = "the context thread did not run";
// Test builds only: the line the start-up benchmark reads, with the
// command's name and the wall-clock time in milliseconds.
inline std::string first_call_at(std::string_view name, long long milliseconds) {
  std::string text = "first ";
  text.append(name).append(" at ").append(std::to_string(milliseconds));
  return text;
}

}  // namespace quellmar::app::messages
