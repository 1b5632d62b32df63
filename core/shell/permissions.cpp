// Admission of page calls: origin first, then the grant list. See
// permissions.hpp.
#include "shell/permissions.hpp"

#include <algorithm>

namespace quellmar::shell {

std::span<const std::string_view> shell_operations() {
  return operation_names;
}

std::string_view origin_of(std::string_view document_uri) {
  const auto scheme_end = document_uri.find("://");
  if (scheme_end == std::string_view::npos) return document_uri;
  const auto path_start = document_uri.find_first_of("/?#", scheme_end + 3);
  return document_uri.substr(0, path_start);
}

std::expected<void, std::string> admit_caller(const Permissions& permissions,
                                              std::string_view window_label,
                                              std::string_view document_uri,
                                              std::string_view operation) {
  const std::string_view origin = origin_of(document_uri);
  if (window_label != permissions.window || origin != permissions.origin) {
    return std::unexpected("not allowed from " + std::string(origin) + ": " +
                           std::string(operation));
  }
  return {};
}

std::expected<void, std::string> admit_shell_operation(const Permissions& permissions,
                                                       std::string_view operation) {
  if (operation.find('.') == std::string_view::npos) {
    return std::unexpected("unknown command: " + std::string(operation));
  }
  const bool granted =
      std::ranges::find(permissions.granted, operation) != permissions.granted.end();
  const bool known = has_operation(operation);
  if (!granted || !known) return std::unexpected("not allowed: " + std::string(operation));
  return {};
}

}  // namespace quellmar::shell
