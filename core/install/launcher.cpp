// The launcher start (see launcher.hpp).
#include "install/launcher.hpp"

#include "install/product.hpp"
#include "platform/platform.hpp"

namespace quellmar {

std::expected<void, std::string> start_launcher(const std::string& folder) {
  platform::ProcessSpec spec;
  spec.program = platform::join_path(folder, product::launcher_executable);
  spec.working_directory = folder;
  return platform::start_detached(spec);
}

}  // namespace quellmar
