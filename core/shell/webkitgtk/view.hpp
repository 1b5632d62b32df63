// The web view of the WebKitGTK window: the page is its only content, with
// the bridge script in it. Navigation elsewhere, new windows and the context
// menu are refused; page calls go to the program's commands or the shell's
// own operations, their answers and events back as scripts. Linux backend
// only.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/webkitgtk/state.hpp"

namespace quellmar::shell::webkitgtk {

// Makes the view in the state's web context, its page not yet loaded.
WebKitWebView* create_view(ShellState& state);

}  // namespace quellmar::shell::webkitgtk
