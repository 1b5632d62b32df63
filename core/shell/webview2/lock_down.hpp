// The web view's settings and controller locked down for a page that is the
// program's own and nothing else. Windows only.
#pragma once

#ifdef _WIN32

#include <expected>

#include "shell/webview2/state.hpp"

namespace quellmar::shell::webview2 {

// No context menu, developer tools, status bar, zoom, browser keys, pinch
// zoom, swipe navigation, autofill, host objects, default script dialogs or
// dropped files. Fails as
// runtime_missing when the runtime lacks an interface this needs (too old).
std::expected<void, StartFailure> lock_down(ShellState& state);

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
