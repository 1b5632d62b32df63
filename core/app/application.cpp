// See application.hpp. The start-up order is fixed: default settings, the
// command layer's routes, the context on its own thread, then the shell's
// event loop (whose every backend has its folder dialog built in).
#include "app/application.hpp"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/application_context.hpp"
#include "app/messages.hpp"
#include "app/startup_report.hpp"
#include "build_config.hpp"
#include "commands/commands.hpp"
#include "commands/messages.hpp"
#include "page_contract.hpp"
#include "platform/startup.hpp"

#ifndef QUELLMAR_AUTOMATION_BUILD
#define QUELLMAR_AUTOMATION_BUILD 0
#endif

namespace quellmar::app {

namespace {

// Test builds only: the program otherwise takes no arguments at all.
constexpr bool automation_build = QUELLMAR_AUTOMATION_BUILD != 0;

bool has_argument(int argc, char** argv, std::string_view wanted) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == wanted) return true;
  }
  return false;
}

// Test builds only: prints the wall-clock time (milliseconds since the Unix
// epoch) of the first call of `handler` on standard error, for the start-up
// benchmark, then hands every call on to it.
protocol::Handler reporting_first_context_call(protocol::Handler handler) {
  return [handler = std::move(handler), reported = false](const protocol::Call& call,
                                                          protocol::Replies replies) mutable {
    if (!reported) {
      reported = true;
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch());
      const std::string line = messages::first_call_at(call.name, now.count());
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    handler(call, std::move(replies));
  };
}

// The command layer's routes, with the start-up benchmark's report when asked.
protocol::Router command_routes(commands::CommandLayer& layer, bool report_first_call) {
  auto routes = layer.routes();
  if (report_first_call) {
    for (auto& route : routes) {
      if (route.name == contract::command::get_context) {
        route.handler = reporting_first_context_call(std::move(route.handler));
      }
    }
  }
  return protocol::Router(std::move(routes));
}

// One line on standard error: the fixed text, then the reason.
void print_failure(std::string_view text, const std::string& reason) {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(text.size()), text.data(), reason.c_str());
}

}  // namespace

int run_installer(int argc, char** argv) {
  // Test builds only: the start-up benchmark's breakdown.
  const bool report_startup = automation_build && has_argument(argc, argv, "--report-startup");
  if (report_startup) print_stage("main entered", std::chrono::system_clock::now());
  platform::harden_process();

  // 1. The shell's default settings.
  shell::ShellSettings settings;
  settings.automation = automation_build && has_argument(argc, argv, "--automation");

  // 2. The command layer's routes. The layer lives until the event loop
  // ends; its destructor detaches workers still running rather than waiting
  // for them, so closing the window ends the program at once even
  // mid-installation.
  commands::CommandLayer commands(build::release_config());
  settings.commands =
      command_routes(commands, automation_build && has_argument(argc, argv, "--report-first-call"));
  if (report_startup) settings.report_stage = print_stage;

  // 3. The application context, on a thread with an 8 MiB stack.
  std::expected<shell::ApplicationContext, std::string> context =
      std::unexpected(std::string(messages::context_thread_did_not_run));
  auto ran = platform::run_on_thread_with_stack(context_stack_bytes, [&context] {
    // Nothing may escape the thread: it would end the process with no word.
    try {
      context = build_application_context();
    } catch (const std::exception& error) {
      context = std::unexpected(std::string(error.what()));
    } catch (...) {
      context = std::unexpected(std::string(commands::messages::unknown_fault));
    }
  });
  if (!ran) {
    print_failure(messages::no_context_thread, ran.error());
    return start_failure_status;
  }
  if (!context) {
    print_failure(messages::no_context, context.error());
    return start_failure_status;
  }
  if (report_startup) print_stage("context built", std::chrono::system_clock::now());

  // 4. The event loop, until the window closes or a launch succeeds.
  auto status = shell::run_application(std::move(settings), *context);
  if (!status) {
    // Once the window was up, the start did not fail: the shell's report
    // says what did.
    if (status.error().after_start) {
      std::fprintf(stderr, "%s\n", status.error().reason.c_str());
      return stopped_status;
    }
    print_failure(messages::start_failed, status.error().reason);
    return start_failure_status;
  }
  return *status;
}

}  // namespace quellmar::app
