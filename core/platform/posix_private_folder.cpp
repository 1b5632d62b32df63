// The user's private folder for temporary files on POSIX. The temporary
// folder (/tmp) is shared by every user, so any fixed name there, a
// per-user sub-folder included, can be taken first by someone else: a file
// that blocks, a link that redirects, a file of theirs that they can
// rewrite. This folder lies where only the user can write instead: the
// runtime folder when it is the user's own, else the cache folder, both as
// the XDG base directory rules name them. Depends on libc.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/paths.hpp"
#include "platform/private_folder.hpp"
#include "platform/system.hpp"

namespace quellmar::platform {
namespace {

// A real folder (not a link) of this user that nobody else may write to.
bool is_own_private_folder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// $XDG_RUNTIME_DIR when it is set and the user's own: an inherited value
// (after su, say) may name another user's folder.
std::optional<std::string> own_runtime_folder() {
  auto folder = environment_variable("XDG_RUNTIME_DIR");
  if (!folder || !is_absolute_path(*folder) || !is_own_private_folder(*folder)) {
    return std::nullopt;
  }
  return folder;
}

// $XDG_CACHE_HOME, else $HOME/.cache; a relative value is ignored, as the
// XDG rules ask.
std::expected<std::string, std::string> cache_folder() {
  if (auto cache = environment_variable("XDG_CACHE_HOME"); cache && is_absolute_path(*cache)) {
    return *cache;
  }
  const auto home = environment_variable("HOME");
  if (!home || !is_absolute_path(*home))
    return std::unexpected(std::string(home_directory_missing));
  return join_path(*home, ".cache");
}

// Makes `path` and its missing parents with mode 0700; existing ones are
// left as they are.
std::expected<void, std::string> make_folders(const std::string& path) {
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(system_error_text(errno));
    }
    if (end == std::string::npos) return {};
  }
}

}  // namespace

std::expected<std::string, std::string> private_temp_directory(std::string_view name) {
  std::string base;
  if (auto runtime = own_runtime_folder()) {
    base = std::move(*runtime);
  } else if (auto cache = cache_folder()) {
    base = std::move(*cache);
  } else {
    return std::unexpected(std::move(cache.error()));
  }
  std::string folder = join_path(base, name);
  if (auto made = make_folders(folder); !made) return std::unexpected(std::move(made.error()));
  if (!is_own_private_folder(folder)) {
    return std::unexpected(std::string(private_directory_not_private) + folder);
  }
  return folder;
}

}  // namespace quellmar::platform
