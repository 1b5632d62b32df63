// See page_response.hpp.
#include "shell/page_response.hpp"

#include "shell/asset_server.hpp"

namespace quellmar::shell {

namespace {

std::string reason_for(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    default:
      return "Internal Server Error";
  }
}

PageResponse response(int status, std::string_view content_type, const std::string* policy,
                      std::string_view origin, std::string body) {
  PageResponse answer{status, reason_for(status), {}, std::move(body)};
  answer.headers.emplace_back(content_type_header, content_type);
  if (policy != nullptr) answer.headers.emplace_back("Content-Security-Policy", *policy);
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Also on a refusal: the page then learns the status, not a CORS error.
  if (origin == page_origin) answer.headers.emplace_back(allow_origin_header, page_origin);
  return answer;
}

}  // namespace

PageResponse page_response(const AssetSet& assets, const std::string& policy, std::string_view uri,
                           std::string_view origin) {
  auto served = serve_asset(assets, uri);
  if (!served) return response(served.error(), "text/plain", nullptr, origin, {});
  // The policy travels with every document; the page is the only one.
  const bool document = served->content_type.starts_with("text/html");
  return response(200, served->content_type, document ? &policy : nullptr, origin,
                  std::move(served->body));
}

}  // namespace quellmar::shell
