// The launcher settings file (see settings.hpp).
#include "install/settings.hpp"

#include <string>

#include "build_config.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/system.hpp"

namespace quellmar::install {

void write_launcher_settings(bool check_updates) {
  const auto app_data = platform::environment_variable("APPDATA");
  if (!app_data) return;
  constexpr std::string_view file_name = "settings.json";
  const std::string folder = platform::join_path(*app_data, build::launcher_settings_folder);
  const std::string file = platform::join_path(folder, file_name);
  // A run that died while writing the file leaves its temporary copy. Only
  // an installation writes here, and one at a time (the install lock), so
  // none of these is still being written.
  platform::remove_stale_new_file_temporaries(folder, file_name);
  // Only a file known to be there is spared; metadata that cannot be read
  // counts as missing, and the write below then fails or succeeds on its own.
  const auto kind = platform::file_kind(file);
  if (kind && *kind != platform::FileKind::missing) return;
  if (!platform::create_directories(folder)) return;
  const std::string value = check_updates ? "true" : "false";
  // Whole or not at all: a file cut short (a full disk) would be kept by the
  // launcher for good, since an existing file is never rewritten.
  (void)platform::write_new_file_whole(
      file, R"({"updates":{"checkOnStart":)" + value + R"(,"notify":)" + value + "}}");
}

}  // namespace quellmar::install
