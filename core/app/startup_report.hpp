// Test builds only: the start-up benchmark's breakdown on standard error, one
// line for each stage the start passes, ending like the report of the first
// call in " at " and the wall-clock time in milliseconds since the Unix
// epoch. Depends on nothing of the program.
#pragma once

#include <chrono>
#include <string_view>

namespace quellmar::app {

// Prints "stage <stage> at <milliseconds>".
void print_stage(std::string_view stage, std::chrono::system_clock::time_point at);

}  // namespace quellmar::app
