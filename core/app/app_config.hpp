// Reads the compiled-in configuration texts (identity, window, content
// policy, permissions) into the shell's types, checking each value so that a
// wrong build-time setting stops the program at start instead of opening a
// wrong window. Depends on the shell's types and nlohmann::json.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace quellmar::app {

// Each returns the settings, or a description naming the setting at fault.
std::expected<shell::AppIdentity, std::string> parse_identity(std::string_view text);
std::expected<shell::WindowConfig, std::string> parse_window(std::string_view text);
std::expected<shell::ContentPolicy, std::string> parse_content_policy(std::string_view text);
// Fails for a grant of an operation the shell does not have.
std::expected<shell::Permissions, std::string> parse_permissions(std::string_view text);

}  // namespace quellmar::app
