// See webkitgtk_runtime_folder.hpp.
#include "shell/webkitgtk_runtime_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

namespace quellmar::shell {
namespace {

namespace fs = std::filesystem;

std::expected<void, std::string> check_private(const fs::path& folder) {
  struct stat info {};
  // lstat describes a link itself rather than its target, so a symbolic link fails the folder test
  // below even if it points to a suitable folder.
  if (::lstat(folder.c_str(), &info) != 0) {
    return std::unexpected(folder.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) return std::unexpected(folder.string() + " is not a folder");
  if (info.st_uid != ::getuid()) {
    return std::unexpected(folder.string() + " belongs to another user");
  }
  // The mask keeps the group and other bits: 0700 leaves 0 and passes, while 0750 leaves 050 and
  // is refused.
  if ((info.st_mode & 077) != 0) {
    return std::unexpected(folder.string() + " is open to other users");
  }
  return {};
}

// Relative values are ignored, as the XDG base directory rules ask.
std::optional<fs::path> absolute_from(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::expected<fs::path, std::string> private_runtime_folder() {
  // The reason for a failed check is dropped here, since the cache folder is still to be tried.
  if (const auto runtime = absolute_from("XDG_RUNTIME_DIR"); runtime && check_private(*runtime)) {
    return *runtime;
  }
  fs::path cache;
  if (const auto configured = absolute_from("XDG_CACHE_HOME")) {
    cache = *configured;
  } else if (const auto home = absolute_from("HOME")) {
    cache = *home / ".cache";
  } else {
    return std::unexpected(std::string("neither XDG_RUNTIME_DIR nor HOME is set"));
  }
  std::error_code ignored;  // a failure shows in the check below
  fs::create_directories(cache, ignored);
  const fs::path folder = cache / "quellmar-installer";
  // The mode is given at creation, so the folder is never open to others even briefly; a umask can
  // only remove bits. EEXIST is let through because an earlier run may have made it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(folder.string() + ": " + std::strerror(errno));
  }
  // An existing entry may be a file, a link or a folder with wider access, so it is checked as
  // well. Its mode is not repaired: one found at 0755 gives an error.
  if (auto checked = check_private(folder); !checked) return std::unexpected(checked.error());
  return folder;
}

}  // namespace quellmar::shell
