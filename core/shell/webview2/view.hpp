// The web view's side of the WebView2 backend: the handlers of its events (the page's scheme, page
// calls, navigation, new windows, downloads, permissions and failed
// processes). Windows only.
#pragma once

#ifdef _WIN32

#include <expected>

#include "shell/webview2/state.hpp"

namespace quellmar::shell::webview2 {

// Serves the page's scheme and registers every handler on state.view.
std::expected<void, StartFailure> watch_web_view(ShellState& state);

// Navigates to the page (again, after a render process failed).
HRESULT navigate_to_page(ShellState& state);

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
