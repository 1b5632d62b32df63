// The WebKitGTK 4.1 backend of run_application: the display, the running
// window's state and the GTK main loop, with the posted work that reaches it
// from other threads. Depends on GTK 3 and WebKitGTK 4.1.
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "shell/content_policy.hpp"
#include "shell/messages.hpp"
#include "shell/webkitgtk/automation.hpp"
#include "shell/webkitgtk/gtk_handles.hpp"
#include "shell/webkitgtk/startup.hpp"
#include "shell/webkitgtk/state.hpp"

namespace quellmar::shell {

namespace webkitgtk {

namespace {

// One idle source runs everything waiting in `state`'s queue, where the
// state is looked up again: after the loop has ended there is nothing left
// to run it on.
std::shared_ptr<PostedWork> make_posted_work(const std::shared_ptr<ShellState>& state) {
  return std::make_shared<PostedWork>([weak = std::weak_ptr(state)] {
    auto* source = new std::weak_ptr<ShellState>(weak);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          if (const auto target = static_cast<std::weak_ptr<ShellState>*>(data)->lock()) {
            for (auto& work : target->posted->take()) work(*target);
          }
          return G_SOURCE_REMOVE;
        },
        source, [](gpointer data) { delete static_cast<std::weak_ptr<ShellState>*>(data); });
    return true;
  });
}

}  // namespace

}  // namespace webkitgtk

std::expected<int, ShellFailure> run_application(ShellSettings settings,
                                                 const ApplicationContext& context) {
  using namespace webkitgtk;
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected(ShellFailure{messages::no_display(display != nullptr ? display : "")});
  }
  report_stage(settings.report_stage, "display opened");

  const auto owner = std::make_shared<ShellState>();
  ShellState& state = *owner;
  state.posted = make_posted_work(owner);
  state.settings = std::move(settings);
  state.context = &context;
  state.policy_header = policy_header(context.policy);

  const GObjectRef<WebKitWebContext> web_context = make_web_context(state);
  state.web_context = web_context.get();
  report_stage(state.settings.report_stage, "web context made");

  // The window is made as the loop starts, like every later piece of work.
  g_idle_add(create_window, &state);
  bound_start(state);
  gtk_main();
  state.posted->close();
  // Every failure here is one of the start.
  if (state.failure) return std::unexpected(ShellFailure{*state.failure});
  return state.exit_status;
}

}  // namespace quellmar::shell
