// Which page calls the shell admits: calls only from documents of the
// program's own origin, and of the shell's own operations only those the
// permission list grants. Pure functions, no GUI; every backend uses them.
#pragma once

#include <algorithm>
#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace quellmar::shell {

// The shell operations this shell implements. A permission list may grant
// only these; a page call of any other dotted name is refused as not allowed.
inline constexpr std::array<std::string_view, 18> operation_names = {
    "event.listen",   "event.unlisten",    "event.emit",      "event.emit_to",
    "dialog.open",    "window.minimize",   "window.close",    "window.start_dragging",
    "window.state",   "window.size",       "window.position", "window.title",
    "window.theme",   "window.monitors",   "app.name",        "app.version",
    "app.identifier", "app.shell_version",
};
std::span<const std::string_view> shell_operations();

// Whether `name` is one of the shell's operations; usable at compile time, so
// that the build can check the page's grants.
constexpr bool has_operation(std::string_view name) {
  return std::ranges::find(operation_names, name) != operation_names.end();
}

// The origin of `document_uri` ("scheme://host[:port]"), or the whole text
// when it has no "://".
std::string_view origin_of(std::string_view document_uri);

// Admits a call of any kind (program command or shell operation) made by the
// document at `document_uri` in the window labelled `window_label`. Fails
// with "not allowed from <origin>: <operation>" for any origin or window
// the permissions do not name.
std::expected<void, std::string> admit_caller(const Permissions& permissions,
                                              std::string_view window_label,
                                              std::string_view document_uri,
                                              std::string_view operation);

// Admits a shell operation. Fails with "not allowed: <operation>" for a
// dotted name the list does not grant, and with "unknown command:
// <operation>" for a name that is neither a program command nor a shell
// operation.
std::expected<void, std::string> admit_shell_operation(const Permissions& permissions,
                                                       std::string_view operation);

}  // namespace quellmar::shell
