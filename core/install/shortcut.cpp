// Shortcut creation (see shortcut.hpp).
#include "install/shortcut.hpp"

#include "build_config.hpp"
#include "install/messages.hpp"
#include "platform/process.hpp"

namespace quellmar::install {

// Runs one fixed PowerShell script, its inputs passed as environment data, and turns the exit code
// into the outcome.
std::expected<void, std::string> create_shortcut(ShortcutPlace place, const std::string& target) {
  platform::ProcessSpec spec;
  spec.program = "powershell";
  spec.arguments = {"-NoProfile", "-NonInteractive", "-Command", std::string(shortcut_script)};
  // QM_FOLDER goes to GetFolderPath, so it must be a .NET SpecialFolder name, not a path.
  spec.added_environment = {
      {"QM_FOLDER", place == ShortcutPlace::start_menu ? "Programs" : "Desktop"},
      {"QM_NAME", std::string(build::product_name)},
      {"QM_TARGET", target},
  };
  spec.creation_flags = platform::create_no_window;
  auto result = platform::run_process(spec);
  if (!result) return std::unexpected(result.error());
  // A result only means PowerShell ran and ended; a failing script shows in its exit code.
  if (result->exit_code != 0) return std::unexpected(std::string(messages::shortcut_failed));
  return {};
}

}  // namespace quellmar::install
