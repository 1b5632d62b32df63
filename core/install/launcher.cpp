// The launcher start (see launcher.hpp).
#include "install/launcher.hpp"

#include "build_config.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "text/white_space.hpp"

namespace quellmar::install {

std::expected<void, std::string> start_launcher(const std::string& typed_folder) {
  // Trimmed as the installation trims it, so the folder typed with a blank at
  // either end is the one the launcher was installed into.
  const std::string folder(text::trim_white_space(typed_folder));
  platform::ProcessSpec spec;
  // An empty folder would leave a bare file name, which the platform looks up
  // on the search path; the launcher is only ever the file in the folder, so
  // "" means the current folder, as it does for Windows' process creation.
  spec.program = platform::join_path(folder.empty() ? "." : std::string_view(folder),
                                     build::launcher_executable);
  spec.working_directory = folder;
  return platform::start_detached(spec);
}

}  // namespace quellmar::install
