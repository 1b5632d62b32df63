// See response.hpp.
#include "shell/webview2/response.hpp"

#include "shell/asset_server.hpp"

namespace quellmar::shell::webview2 {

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

std::string header_text(std::string_view content_type, const std::string* policy) {
  std::string text = "Content-Type: " + std::string(content_type);
  if (policy != nullptr) text += "\nContent-Security-Policy: " + *policy;
  text += "\nX-Content-Type-Options: nosniff";
  return text;
}

}  // namespace

WebResponse web_response(const AssetSet& assets, const std::string& policy, std::string_view uri) {
  auto served = serve_asset(assets, uri);
  if (!served) {
    return {served.error(), reason_for(served.error()), header_text("text/plain", nullptr), {}};
  }
  // The policy travels with every document; the page is the only one.
  const bool document = served->content_type.starts_with("text/html");
  return {200, reason_for(200), header_text(served->content_type, document ? &policy : nullptr),
          std::move(served->body)};
}

}  // namespace quellmar::shell::webview2
