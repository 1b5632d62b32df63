// See application.hpp. The start-up order is fixed: default settings, the
// dialog facility, the command handler, the context on its own thread, then
// the shell's event loop.
#include "app/application.hpp"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/application_context.hpp"
#include "build_config.hpp"
#include "commands/commands.hpp"
#include "platform/platform.hpp"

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
// epoch) of the page's first get_context call on standard error, for the
// start-up benchmark, then hands every call on to `handler`.
shell::CommandHandler reporting_first_context_call(shell::CommandHandler handler) {
  return [handler = std::move(handler), reported = false](
             std::string_view name, const nlohmann::json& args, shell::Replies replies) mutable {
    if (!reported && name == "get_context") {
      reported = true;
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch());
      std::fprintf(stderr, "first get_context at %lld\n", static_cast<long long>(now.count()));
    }
    return handler(name, args, std::move(replies));
  };
}

}  // namespace

int run_installer(int argc, char** argv) {
  platform::harden_process();

  // 1. The shell's default settings.
  shell::ShellSettings settings;
  settings.automation = automation_build && has_argument(argc, argv, "--automation");

  // 2. The dialog facility: every backend has its folder picker built in.

  // 3. The command handler. It lives until the event loop ends; its
  // destructor detaches workers still running rather than waiting for them,
  // so closing the window ends the program at once even mid-installation.
  commands::CommandLayer commands(build::release_config());
  settings.command_handler = [&commands](std::string_view name, const nlohmann::json& args,
                                         shell::Replies replies) {
    return commands.dispatch(name, args,
                             {.answer = std::move(replies.answer),
                              .emit = std::move(replies.emit),
                              .exit = std::move(replies.exit)});
  };
  if (automation_build && has_argument(argc, argv, "--report-first-call")) {
    settings.command_handler = reporting_first_context_call(std::move(settings.command_handler));
  }

  // 4. The application context, on a thread with an 8 MiB stack.
  std::expected<shell::ApplicationContext, std::string> context =
      std::unexpected("the context thread did not run");
  auto ran = platform::run_on_thread_with_stack(context_stack_bytes, [&context] {
    // Nothing may escape the thread: it would end the process with no word.
    try {
      context = build_application_context();
    } catch (const std::exception& error) {
      context = std::unexpected(std::string(error.what()));
    } catch (...) {
      context = std::unexpected(std::string("unknown fault"));
    }
  });
  if (!ran) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", ran.error().c_str());
    return start_failure_status;
  }
  if (!context) {
    std::fprintf(stderr, "failed to create the application context: %s\n", context.error().c_str());
    return start_failure_status;
  }

  // 5. The event loop, until the window closes or a launch succeeds.
  auto status = shell::run_application(std::move(settings), *context);
  if (!status) {
    std::fprintf(stderr, "falha ao iniciar o instalador: %s\n", status.error().c_str());
    return start_failure_status;
  }
  return *status;
}

}  // namespace quellmar::app
