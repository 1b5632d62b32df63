// The desktop web-view shell: one window showing a page served from assets
// carried inside the program, a bridge through which the page calls native
// operations and receives events, and the permission list that decides which
// of the shell's own operations the page may use.
//
// This header is the whole interface. Each backend lives in its own folder
// (webkitgtk/ on Linux, webview2/ on Windows, with the same file names for
// the same roles) and CMake picks the one that implements run_application,
// so the code that assembles the program never branches on the platform.
// Depends on nothing of the program but the call protocol: the assembly
// hands it the command layer's routes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/router.hpp"
#include "shell/page_address.hpp"

namespace quellmar::shell {

struct AppIdentity {
  std::string product_name;
  std::string identifier;
  std::string version;
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  std::string title;
  // Path of the page in the asset set, e.g. "/index.html".
  std::string content;
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool centered = true;
  bool visible = true;
  bool focused = true;
};

// Directives in the order they are written, each with its sources.
struct ContentPolicy {
  std::vector<std::pair<std::string, std::vector<std::string>>> directives;
};

// One file of the embedded asset set. `data` is Brotli-compressed when
// `brotli` is set; `size` is the size once decompressed. The bytes are static
// data of the program.
struct Asset {
  std::string_view path;
  std::string_view content_type;
  std::span<const unsigned char> data;
  std::uint64_t size = 0;
  bool brotli = false;
};

struct AssetSet {
  std::span<const Asset> files;
  // 'sha256-…' of the page script, computed when the set was built.
  std::string_view script_hash_source;
};

// Shell operations the page may call, by name ("window.minimize"), for the
// window with this label and for documents of this origin only.
struct Permissions {
  std::string window;
  std::string origin;
  std::vector<std::string> granted;
};

// Everything the shell needs before the program's own code runs.
struct ApplicationContext {
  AppIdentity identity;
  WindowConfig window;
  ContentPolicy policy;
  Permissions permissions;
  AssetSet assets;
  // PNG images of the application icon, any sizes; may be empty.
  std::span<const Asset> icons;
};

// Test builds only: told, on the event-loop thread, of each start-up stage
// the shell passes and the wall-clock time it passed at (the start-up
// benchmark's breakdown).
using StageReport =
    std::function<void(std::string_view stage, std::chrono::system_clock::time_point at)>;

// The shell's settings before the context is handed over: the program's
// commands, routed beside the shell's own operations (called on the
// event-loop thread; their replies may come later from any thread), and what
// test builds may switch on.
struct ShellSettings {
  protocol::Router commands;
  // Test builds only: let WebKitWebDriver drive the window.
  bool automation = false;
  // Test builds only; empty otherwise, and then nothing is timed.
  StageReport report_stage;
};

// Why run_application ended on a failure of its own.
struct ShellFailure {
  // The shell's description of what went wrong, for the standard error
  // stream (the person was told in a box where the backend has one).
  std::string reason;
  // The start had finished (the page's first call came, see start_gate.hpp)
  // before the failure: then this is no failed start, and the window the
  // person used went away.
  bool after_start = false;
};

// Builds the application from the context, runs the event loop on the
// calling (main) thread until the window is closed or exit is requested, and
// returns the exit status. Fails, and without ever showing the window, when
// the start does not finish: no display, say, or a page that has not called
// by start_bound (see start_gate.hpp); or fails after the start when the
// web engine can no longer show the page. The context is taken as given:
// the build checked it.
std::expected<int, ShellFailure> run_application(ShellSettings settings,
                                                 const ApplicationContext& context);

}  // namespace quellmar::shell
