// The running WebKitGTK shell's state, shared by the backend's files: the
// window, the web view and what the operations need. run_application makes
// it and alone holds it, so it ends when run_application returns; work
// posted from other threads holds it only weakly (see make_posted_work).
// Touched on the GTK main thread only. Linux backend only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/bridge_protocol.hpp"
#include "shell/shell.hpp"
#include "shell/shell_operations.hpp"
#include "shell/start_gate.hpp"
#include "shell/webkitgtk/gtk_handles.hpp"
#include "shell/work_queue.hpp"

namespace quellmar::shell::webkitgtk {

struct ShellState;
// Work for the main thread, from any thread (see work_queue.hpp).
using PostedWork = WorkQueue<std::function<void(ShellState&)>>;

struct ShellState {
  // Replies handed to workers reach the state through this, never through a
  // plain pointer: a worker may outlive the event loop and the state with it.
  // Closed when the loop ends.
  std::shared_ptr<PostedWork> posted;
  ShellSettings settings;
  const ApplicationContext* context = nullptr;
  std::string policy_header;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  // Opened by the page's first call, which removes the timer; the timer
  // ends a start whose page has not called by the bound.
  StartGate start;
  SourceId start_timer;
  // Set when the start failed after the loop began; run_application then
  // fails with it.
  std::optional<std::string> failure;
  int exit_status = 0;
  // The last primary-button press on the view: a drag must start from the
  // press that the page saw, and that press has passed by the time the
  // page's call arrives.
  bool press_valid = false;
  double press_x_root = 0;
  double press_y_root = 0;
  std::uint32_t press_time = 0;
};

// Runs a script in the page; does nothing once the view is gone.
void run_page_script(ShellState& state, const std::string& script);

// Ends the event loop with `status` by destroying the window.
void end_application(ShellState& state, int status);

// Makes the window with the view, starts loading the page and shows the
// window with the focus; a main-loop source (`data` is the state) that does
// nothing once the window exists.
gboolean create_window(gpointer data);

// Handles one message the page posted from the document at `document_uri`
// (see shell_operations.hpp), on the main thread.
void handle_page_message(ShellState& state, std::string_view message, std::string_view document_uri,
                         const RepliesFor& replies_for);

}  // namespace quellmar::shell::webkitgtk
