// The web view's side of the WebView2 backend: the lock-down of its settings
// and controller, and the handlers of its events (the page's scheme, page
// calls, navigation, new windows, downloads, permissions and failed
// processes). Windows only.
#pragma once

#ifdef _WIN32

#include <expected>

#include "shell/webview2/state.hpp"

namespace quellmar::shell::webview2 {

// No context menu, developer tools, status bar, zoom, browser keys, pinch
// zoom, swipe navigation, autofill, host objects, default script dialogs or
// dropped files; the page's own background from the first frame. Fails as
// runtime_missing when the runtime lacks an interface this needs (too old).
std::expected<void, StartFailure> lock_down(ShellState& state);

// Serves the page's scheme and registers every handler on state.view.
std::expected<void, StartFailure> watch_web_view(ShellState& state);

// Navigates to the page (again, after a render process failed).
HRESULT navigate_to_page(ShellState& state);

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
