// The WebKitGTK window's start: the web context the view is made in, and
// the bound by which the page must have called. Linux backend only.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/webkitgtk/gtk_handles.hpp"
#include "shell/webkitgtk/state.hpp"

namespace quellmar::shell::webkitgtk {

// A web context that keeps nothing of the page on disk and serves the
// page's scheme from the state's assets.
GObjectRef<WebKitWebContext> make_web_context(ShellState& state);

// Fails the start, ending the loop, when the page has not called by
// start_bound from now.
void bound_start(ShellState& state);

}  // namespace quellmar::shell::webkitgtk
