// See response.hpp.
#include "shell/webview2/response.hpp"

namespace quellmar::shell::webview2 {

std::string header_text(const PageResponse& response) {
  std::string text;
  for (const auto& [name, value] : response.headers) {
    // The separator precedes each line but the first, so none trails; without headers the text
    // stays empty.
    if (!text.empty()) text += '\n';
    text.append(name).append(": ").append(value);
  }
  return text;
}

}  // namespace quellmar::shell::webview2
