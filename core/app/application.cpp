// See application.hpp. The start-up order is fixed: default settings, the
// dialog facility, the command handler, the context on its own thread, then
// the shell's event loop.
#include "app/application.hpp"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/app_config.hpp"
#include "app/embedded_assets.hpp"
#include "app/startup_report.hpp"
#include "app_config_data.hpp"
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

}  // namespace

std::expected<shell::ApplicationContext, std::string> build_application_context() {
  auto identity = parse_identity(config_data::identity);
  if (!identity) return std::unexpected(identity.error());
  auto window = parse_window(config_data::window);
  if (!window) return std::unexpected(window.error());
  auto policy = parse_content_policy(config_data::content_policy);
  if (!policy) return std::unexpected(policy.error());
  auto permissions = parse_permissions(config_data::permissions);
  if (!permissions) return std::unexpected(permissions.error());
  if (permissions->window != window->label || permissions->origin != shell::page_origin) {
    return std::unexpected("permissions: granted to another window or origin than the page's");
  }

  identity->version = std::string(build::version);
  shell::ApplicationContext context{
      .identity = std::move(*identity),
      .window = std::move(*window),
      .policy = std::move(*policy),
      .permissions = std::move(*permissions),
      .assets = embedded_page_assets(),
      .icons = embedded_icons(),
  };
  const auto& files = context.assets.files;
  if (std::ranges::find(files, std::string_view(context.window.content), &shell::Asset::path) ==
      files.end()) {
    return std::unexpected("window: the page " + context.window.content +
                           " is not in the asset set");
  }
  return context;
}

int run_installer(int argc, char** argv) {
  // Test builds only: the start-up benchmark's breakdown.
  const bool report_startup = automation_build && has_argument(argc, argv, "--report-startup");
  if (report_startup) print_stage("main entered", std::chrono::system_clock::now());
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
  if (report_startup) settings.report_stage = print_stage;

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
  if (report_startup) print_stage("context built", std::chrono::system_clock::now());

  // 5. The event loop, until the window closes or a launch succeeds.
  auto status = shell::run_application(std::move(settings), *context);
  if (!status) {
    std::fprintf(stderr, "falha ao iniciar o instalador: %s\n", status.error().c_str());
    return start_failure_status;
  }
  return *status;
}

}  // namespace quellmar::app
