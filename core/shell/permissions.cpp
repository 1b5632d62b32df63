// Admission of page calls: origin first, then the grant list. See
// permissions.hpp.
#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

namespace quellmar::shell {

namespace {

constexpr std::array<std::string_view, 18> operations = {
    "event.listen",   "event.unlisten",    "event.emit",      "event.emit_to",
    "dialog.open",    "window.minimize",   "window.close",    "window.start_dragging",
    "window.state",   "window.size",       "window.position", "window.title",
    "window.theme",   "window.monitors",   "app.name",        "app.version",
    "app.identifier", "app.shell_version",
};

}  // namespace

std::span<const std::string_view> shell_operations() {
  return operations;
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
  const bool known = std::ranges::find(operations, operation) != operations.end();
  if (!granted || !known) return std::unexpected("not allowed: " + std::string(operation));
  return {};
}

}  // namespace quellmar::shell
