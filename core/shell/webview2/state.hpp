// The running WebView2 shell's state, shared by the backend's files: the
// window, the web view and what the operations need. Owned by
// run_application, which alone holds it (the start's completions hold it
// weakly: one that comes after the end finds it gone), and touched on the
// window's thread only; other threads reach it through post_to_window.
// Windows only.
//
// Start-up runs as a chain of the runtime's completions on the loop of
// run_application (startup.cpp); the page's events are handled in
// view.cpp.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "WebView2.h"
#include "shell/bridge_protocol.hpp"
#include "shell/shell.hpp"
#include "shell/shell_operations.hpp"
#include "shell/webview2/com.hpp"
#include "shell/webview2/loader.hpp"
#include "shell/webview2/page_losses.hpp"
#include "shell/webview2/start_failure.hpp"
#include "shell/work_queue.hpp"

namespace quellmar::shell::webview2 {

// Where a start is, until the page's first call opens the start gate: each
// step has its own way of timing out. `script`: the page loaded, its script
// has not called yet.
enum class StartPhase { environment, controller, page, script };

struct ShellState;
// Work for the window's thread, from any thread (see work_queue.hpp).
using PostedWork = WorkQueue<std::function<void(ShellState&)>>;

struct ShellState : std::enable_shared_from_this<ShellState> {
  ShellSettings settings;
  const ApplicationContext* context = nullptr;
  std::string policy_header;
  HWND window = nullptr;
  // Made with the window; closed when it goes.
  std::shared_ptr<PostedWork> posted;
  unsigned dpi = 96;
  // Device pixels per CSS pixel at which the page is drawn: the window's
  // fit to its monitor (window_geometry.hpp).
  double scale = 1.0;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  // What the environment is created from, kept for the retries.
  std::optional<ClientLibrary> library;
  std::string user_data_folder;
  // Requests of the environment now asked for, and of controllers in all.
  int environment_requests = 0;
  int controller_requests = 0;
  StartPhase phase = StartPhase::environment;
  // Until the page's first call: when the step waiting on the runtime now has
  // waited start_bound (see begin_wait).
  std::chrono::steady_clock::time_point wait_deadline;
  // The window went (closed by the person or the system, or after a
  // failure): nothing waits on the runtime any more.
  bool window_gone = false;
  // Opened by the page's first call, which ends the start (see
  // start_gate.hpp).
  StartGate start;
  // The runtime's id of the latest navigation to the page, 0 until its
  // NavigationStarting: only its completion counts.
  std::uint64_t page_navigation = 0;
  // Counts the navigations to the page: the answers and events of a call
  // go to the page that made it, never to one that replaced it (its call
  // ids start again at 1).
  std::uint64_t page_generation = 0;
  // Each time the page was lost (render process exited, navigation failed)
  // and loaded again; the third within a minute ends the program.
  PageLosses page_losses;
  // The first failure, at start-up or after (the browser process exited,
  // the page lost too often); the loop then ends and run_application fails
  // with it.
  std::optional<StartFailure> failure;
  // Whether the start gate was open when it came: a later page call, still
  // dispatched before the window goes, does not make a failed start one
  // that had finished.
  bool failed_after_start = false;
  int exit_status = 0;
};

// Starts the clock of a step that waits on the runtime: it has start_bound.
void begin_wait(ShellState& state);

// Records `failure` (the first one counts) and ends the loop: the window,
// whose page never called or is no longer usable, is closed through a posted
// message, since this runs inside the runtime's callbacks; the box follows.
void fail(ShellState& state, StartFailure failure);

// Runs `work` on the window's thread, after everything posted before it.
// Callable from any thread, also while a modal loop (a drag, the folder
// dialog) runs; does nothing once the window is gone.
void post_to_window(const std::shared_ptr<PostedWork>& posted,
                    std::function<void(ShellState&)> work);

// Hands one bridge message (JSON text) to the page; dropped while there is
// no page.
void post_to_page(ShellState& state, const std::string& message);

// Ends the event loop with `status` by destroying the window.
void end_application(ShellState& state, int status);

// Creates the window, fitted to and centred on the monitor under the mouse,
// and shows it, focused. Fails with the system's description.
std::expected<HWND, std::string> create_window(ShellState& state);

// Gives the new controller the window as it is: its bounds, the page's
// scale, whether it is seen, and the focus it may have had already.
std::expected<void, StartFailure> attach_web_view(ShellState& state);

// Handles one message the page posted from the document at `document_uri`
// (see shell_operations.hpp), on the window's thread.
void handle_page_message(ShellState& state, std::string_view message, std::string_view document_uri,
                         const RepliesFor& replies_for);

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
