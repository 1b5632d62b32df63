// The answer to one request of the page's URI scheme in the form WebView2's
// CreateWebResourceResponse takes: status, reason phrase, the raw header
// text and the body. Pure apart from the asset server's Brotli; the Windows
// window wraps the body in a stream.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace quellmar::shell::webview2 {

struct WebResponse {
  int status = 0;
  std::string reason;
  // "Name: value" lines joined by "\n", the form WebView2 takes.
  std::string headers;
  std::string body;
};

// The asset `uri` names, served with its content type and, for HTML
// documents, the content-security policy `policy`; every answer says
// X-Content-Type-Options: nosniff. 404 with an empty body for anything the
// set does not hold, 500 for a damaged asset.
WebResponse web_response(const AssetSet& assets, const std::string& policy, std::string_view uri);

}  // namespace quellmar::shell::webview2
