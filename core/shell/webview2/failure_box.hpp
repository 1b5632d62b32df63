// The message box that tells the person why the installer could not start
// or had to stop: a GUI program's standard error is seen by no one. Windows
// only.
#pragma once

#ifdef _WIN32

#include <string>

#include "shell/webview2/start_failure.hpp"

namespace quellmar::shell::webview2 {

// Shows the box for `failure` with `title` until the person closes it, and
// opens Microsoft's runtime page in the default browser when they accept
// the offer. Returns at once where no box can be shown (no desktop).
void show_failure_box(const StartFailure& failure, const std::string& title);

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
