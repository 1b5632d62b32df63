// Which page calls the shell admits: calls only from documents of the
// program's own origin, and of the shell's own operations only those the
// permission list grants. Pure functions, no GUI; every backend uses them.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace quellmar::shell {

// The shell operations this shell implements. A permission list may grant
// only these; a page call of any other dotted name is refused as not allowed.
std::span<const std::string_view> shell_operations();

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
