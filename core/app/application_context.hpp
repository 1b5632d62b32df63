// The application context: the application description compiled in from
// config/ (identity, window, content policy, grants; checked by the build,
// cmake/AppConfig.cmake) assembled into the shell's types, with the embedded
// page and icons. Depends on the shell's types and the generated data.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

#include "shell/shell.hpp"
#include "shell/shell_operations.hpp"

namespace quellmar::app {

// Whether every name in `granted` is one of the shell's operations: a grant
// of anything else would be a setting that means nothing.
constexpr bool grants_only_shell_operations(std::span<const std::string_view> granted) {
  return std::ranges::all_of(granted,
                             [](std::string_view name) { return shell::has_operation(name); });
}

// The context from the compiled-in description and assets. Nothing is left
// to check: the build refused every wrong setting.
shell::ApplicationContext build_application_context();

}  // namespace quellmar::app
