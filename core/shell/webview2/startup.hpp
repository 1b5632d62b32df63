// Start-up of the WebView2 window as a chain of the runtime's completions:
// environment (asked for once more when it fails, as Microsoft's loader
// does), then the hidden window, the controller (asked for once more, from
// a new environment, when it fails), the locked-down web view,
// the bridge script and the first navigation, whose success shows the
// window (view.cpp). Each step that fails calls fail() with its own
// cause; run_application's loop bounds the whole chain. Windows only.
#pragma once

#ifdef _WIN32

#include "shell/webview2/state.hpp"

namespace quellmar::shell::webview2 {

// Starts the chain; everything after the first request happens on the
// calling thread's message loop.
void start_web_view(ShellState& state);

// The failure for a start that did not get past `phase` in time.
StartFailure timed_out(StartPhase phase);

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
