// The page's response headers in the form WebView2's
// CreateWebResourceResponse takes. Pure; the Windows window wraps the body
// in a stream.
#pragma once

#include <string>

#include "shell/page_response.hpp"

namespace quellmar::shell::webview2 {

// "Name: value" lines joined by "\n".
std::string header_text(const PageResponse& response);

}  // namespace quellmar::shell::webview2
