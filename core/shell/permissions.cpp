// Admission of page calls: origin first, then the grant list. See
// permissions.hpp.
#include "shell/permissions.hpp"

#include <algorithm>

#include "protocol/messages.hpp"

namespace quellmar::shell {

// Decides by origin which documents count as the program's own. A URI is cut before its path,
// query or fragment, and the rest is compared whole: with `page_origin` for navigations, with the
// permission list for calls. `page_caller` packs the call check and the grant lookup into two
// callbacks for the router.
std::string_view origin_of(std::string_view document_uri) {
  const auto scheme_end = document_uri.find("://");
  if (scheme_end == std::string_view::npos) return document_uri;
  const auto path_start = document_uri.find_first_of("/?#", scheme_end + 3);
  return document_uri.substr(0, path_start);
}

bool is_page_uri(std::string_view uri) {
  return origin_of(uri) == page_origin;
}

std::expected<void, std::string> admit_caller(const Permissions& permissions,
                                              std::string_view window_label,
                                              std::string_view document_uri,
                                              std::string_view operation) {
  const std::string_view origin = origin_of(document_uri);
  if (window_label != permissions.window || origin != permissions.origin) {
    return std::unexpected(protocol::messages::not_allowed_from(origin, operation));
  }
  return {};
}

protocol::Caller page_caller(const Permissions& permissions, std::string_view window_label,
                             std::string_view document_uri) {
  // Label and URI are copied because the views may end before the callbacks run.
  return protocol::Caller{
      .admit = [&permissions, label = std::string(window_label), uri = std::string(document_uri)](
                   std::string_view name) { return admit_caller(permissions, label, uri, name); },
      .granted =
          [&permissions](std::string_view name) {
            return std::ranges::find(permissions.granted, name) != permissions.granted.end();
          },
  };
}

}  // namespace quellmar::shell
