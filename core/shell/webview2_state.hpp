// The running WebView2 shell's state, shared by the backend's files: the
// window, the web view and what the operations need. Lives on the stack of
// run_application and is touched on the window's thread only; other threads
// reach it through post_to_window. Windows only.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "WebView2.h"
#include "shell/bridge_protocol.hpp"
#include "shell/shell.hpp"
#include "shell/shell_operations.hpp"
#include "shell/webview2_com.hpp"

namespace quellmar::shell::webview2 {

struct ShellState {
  ShellSettings settings;
  const ApplicationContext* context = nullptr;
  std::string policy_header;
  HWND window = nullptr;
  unsigned dpi = 96;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  // Set when the web view could not be made after the loop started; the
  // loop then ends and run_application fails with it.
  std::optional<std::string> start_failure;
  int exit_status = 0;
};

// Runs `work` on the window's thread, after everything posted before it, in
// the order posted. Callable from any thread, also while a modal loop (a
// drag, the folder dialog) runs; does nothing once the window is gone.
void post_to_window(HWND window, std::function<void(ShellState&)> work);

// Hands one bridge message (JSON text) to the page; dropped while there is
// no page.
void post_to_page(ShellState& state, const std::string& message);

// Ends the event loop with `status` by destroying the window.
void end_application(ShellState& state, int status);

// Creates the window, hidden until the web view is ready, sized and centred
// for the monitor under the mouse. Fails with the system's description.
std::expected<HWND, std::string> create_window(ShellState& state);

// Brings the window of an installer already running in this session to the
// front (restored if minimised); false when there is none.
bool show_running_window();

// Shows the window once the web view is in it, and gives it the focus.
void show_window(ShellState& state);

// Handles one message the page posted from the document at `document_uri`
// (see shell_operations.hpp), on the window's thread.
void handle_page_message(ShellState& state, std::string_view message, std::string_view document_uri,
                         const RepliesFor& replies_for);

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
