// Start-up of the WebView2 window as a chain of the runtime's completions:
// environment (asked for once more when it fails, as Microsoft's loader
// does), then the window, shown as it is made, the controller (asked for
// once more, from a new environment, when it fails), the locked-down web
// view, the bridge script and the first navigation, whose page's first call
// ends the start (view.cpp). Each step that fails calls fail() with its own
// cause; each step that waits on the runtime has its own bound in
// run_application's loop. Windows only.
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
