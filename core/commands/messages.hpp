// The command layer's own texts. It passes the engine's messages on
// unchanged; these are the only ones it adds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quellmar::commands::messages {

// Written to standard error when the context query dies: the call has no
// failure answer and stays unanswered.
inline constexpr std::string_view context_query_failed = "a consulta inicial não pode falhar: ";

// The prefix of the runtime's description of a worker that ended without a
// result.
inline constexpr std::string_view worker_fault = "worker ended without a result: ";
// What is said of a fault that is no std::exception and so carries no text.
inline constexpr std::string_view unknown_fault = "unknown fault";

// The headless driver's answer to a request line longer than it reads.
inline std::string request_line_too_long(std::size_t limit) {
  return "malformed request: the line is longer than " + std::to_string(limit) + " bytes";
}

}  // namespace quellmar::commands::messages
