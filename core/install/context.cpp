// The context query (see context.hpp).
#include "install/context.hpp"

#include "build_config.hpp"
#include "install/registry.hpp"
#include "platform/paths.hpp"
#include "platform/system.hpp"
#include "release/manifest.hpp"
#include "text/utf8.hpp"

namespace quellmar::install {

std::string default_install_dir() {
  const auto local_app_data = platform::environment_variable("LOCALAPPDATA");
  if (!local_app_data) return std::string(build::product_name);
  // The answer is JSON text, so whatever is not UTF-8 becomes U+FFFD.
  return text::decode_utf8_lossy(platform::join_path(*local_app_data, build::product_name));
}

InstallContext query_install_context(const release::ReleaseConfig& config) {
  InstallContext context;
  context.default_dir = default_install_dir();
  if (auto version = read_uninstall_value("DisplayVersion")) {
    if (auto location = read_uninstall_value("InstallLocation")) {
      context.installed = InstalledLauncher{std::move(*version), std::move(*location)};
    }
  }
  // The message of a failed query is not shown: the page only offers less.
  if (auto release = release::fetch_latest_release(config))
    context.latest_version = release->version;
  return context;
}

}  // namespace quellmar::install
