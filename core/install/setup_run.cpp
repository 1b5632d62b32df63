// The silent setup run (see setup_run.hpp).
#include "install/setup_run.hpp"

#include "build_config.hpp"
#include "install/messages.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace quellmar::install {

std::string setup_command_line(std::string_view setup_path, std::string_view folder) {
  std::string line = "\"";
  line += setup_path;
  line += "\" /S /NS /D=";
  line += folder;
  return line;
}

std::expected<void, std::string> run_setup(const platform::HeldFile& setup,
                                           const std::string& setup_path,
                                           const std::string& folder) {
  // Only ever the file that was verified: a name without its folder would be
  // looked for on the search path.
  if (!platform::is_absolute_path(setup_path)) {
    return std::unexpected(std::string(messages::setup_start_failed) +
                           std::string(messages::setup_not_a_full_path) + setup_path);
  }
  platform::ProcessSpec spec;
  spec.program = setup_path;
  spec.program_file = &setup;
  // POSIX passes the vector; Windows uses the raw line. Both give the setup
  // program the same three arguments.
  spec.arguments = {"/S", "/NS", "/D=" + folder};
  spec.raw_command_line = setup_command_line(setup_path, folder);
  spec.creation_flags = platform::create_no_window;
  auto result = platform::run_process(spec);
  if (!result) return std::unexpected(std::string(messages::setup_start_failed) + result.error());

  const std::string unfinished(messages::setup_unfinished);
  if (result->exit_code != 0) return std::unexpected(unfinished);
  // A folder of that name, a missing file or unreadable metadata all mean
  // the launcher cannot be started from there.
  const auto kind = platform::file_kind(platform::join_path(folder, build::launcher_executable));
  if (!kind || *kind != platform::FileKind::regular) return std::unexpected(unfinished);
  return {};
}

}  // namespace quellmar::install
