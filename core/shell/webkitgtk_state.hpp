// The running WebKitGTK shell's state, shared by the backend's files: the
// window, the web view and what the operations need. Lives on the stack of
// run_application and is touched on the GTK main thread only; other threads
// reach it through post_to_main. Linux backend only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/bridge_protocol.hpp"
#include "shell/shell.hpp"
#include "shell/shell_operations.hpp"

namespace quellmar::shell {

struct GtkShellState {
  // Replies handed to workers reach the state through this, never through a
  // plain pointer: a worker may outlive the event loop and the state with it.
  std::weak_ptr<GtkShellState> self;
  ShellSettings settings;
  const ApplicationContext* context = nullptr;
  std::string policy_header;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  int exit_status = 0;
  bool first_call_reported = false;
  // The last primary-button press on the view: a drag must start from the
  // press that the page saw, and that press has passed by the time the
  // page's call arrives.
  bool press_valid = false;
  double press_x_root = 0;
  double press_y_root = 0;
  std::uint32_t press_time = 0;
};

// Runs `work` on the GTK main thread, after everything posted before it.
// Callable from any thread.
void post_to_main(std::function<void()> work);

// Runs a script in the page; does nothing once the view is gone.
void run_page_script(GtkShellState& state, const std::string& script);

// Ends the event loop with `status` by destroying the window.
void end_application(GtkShellState& state, int status);

// Carries out one admitted shell operation and replies, now or later (the
// folder dialog), on the main thread.
void run_shell_operation(GtkShellState& state, const BridgeCall& call, Reply reply);

}  // namespace quellmar::shell
