// Build-time constants naming the product: the default folder, the uninstall
// entry, the shortcut and the launcher's executable all derive from these.
#pragma once

#include <string_view>

namespace quellmar::product {

inline constexpr std::string_view name = "Quellmar";

// Sits directly inside the installation folder.
inline constexpr std::string_view launcher_executable = "quellmar-launcher.exe";

// The current user's uninstall entry, written by the launcher's setup program.
inline constexpr std::string_view uninstall_key =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quellmar";

}  // namespace quellmar::product
