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
// set does not hold, 500 for a damaged asset.
PageResponse page_response(const AssetSet& assets, const std::string& policy, std::string_view uri);

}  // namespace quellmar::shell
