// See startup_report.hpp. Whole milliseconds: a start takes seconds, and the
// benchmark compares the lines with its own clock.
#include "app/startup_report.hpp"

#include <cstdio>

namespace quellmar::app {

void print_stage(std::string_view stage, std::chrono::system_clock::time_point at) {
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  std::fprintf(stderr, "stage %.*s at %lld\n", static_cast<int>(stage.size()), stage.data(),
               static_cast<long long>(milliseconds));
}

}  // namespace quellmar::app
