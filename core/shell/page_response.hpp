// The answer to one request of the page's URI scheme, as plain data every
// backend turns into its own response object: status, reason phrase,
// headers and body. Pure apart from the asset server's Brotli.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace quellmar::shell {

inline constexpr std::string_view content_type_header = "Content-Type";
inline constexpr std::string_view origin_header = "Origin";
inline constexpr std::string_view allow_origin_header = "Access-Control-Allow-Origin";

struct PageResponse {
  int status = 0;
  std::string reason;
  // Name and value, in the order they are sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The asset `uri` names, served with its content type and, for HTML
// documents, the content-security policy `policy`; every answer says
// X-Content-Type-Options: nosniff. 404 with an empty body for anything the
// set does not hold, 500 for a damaged asset. `origin` is the request's
// Origin header, empty when it has none: the page's own origin is allowed
// to read the answer (Access-Control-Allow-Origin), which a request made in
// CORS mode (a module script, a fetch) needs on an own scheme; any other
// origin gets no such header, so the engine refuses it the answer.
PageResponse page_response(const AssetSet& assets, const std::string& policy, std::string_view uri,
                           std::string_view origin = {});

}  // namespace quellmar::shell
