// See startup_report.hpp. Whole milliseconds: a start takes seconds, and the
// benchmark compares the lines with its own clock.
#include "app/startup_report.hpp"

#include <cstdio>
#include <string>
#include <utility>

namespace quellmar::app {

namespace {

long long epoch_milliseconds(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace

void print_stage(std::string_view stage, std::chrono::system_clock::time_point at) {
  std::fprintf(stderr, "stage %s at %lld\n", std::string(stage).c_str(), epoch_milliseconds(at));
}

shell::CommandHandler reporting_first_context_call(shell::CommandHandler handler) {
  return [handler = std::move(handler), reported = false](
             std::string_view name, const nlohmann::json& args, shell::Replies replies) mutable {
    if (!reported && name == "get_context") {
      reported = true;
      std::fprintf(stderr, "first get_context at %lld\n",
                   epoch_milliseconds(std::chrono::system_clock::now()));
    }
    return handler(name, args, std::move(replies));
  };
}

}  // namespace quellmar::app
