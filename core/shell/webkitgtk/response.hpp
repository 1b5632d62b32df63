// The page's URI scheme under WebKitGTK: each request answered with the
// shell's response (see page_response.hpp) in WebKit's objects. Linux
// backend only.
#pragma once

#include <webkit2/webkit2.h>

namespace quellmar::shell::webkitgtk {

// The scheme's request handler; `state` is the ShellState.
void answer_scheme_request(WebKitURISchemeRequest* request, gpointer state);

}  // namespace quellmar::shell::webkitgtk
