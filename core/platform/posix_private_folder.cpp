// The user's private folder on POSIX. The temporary folder (/tmp) is
// shared by every user, so any fixed name there, a per-user sub-folder
// included, can be taken first by someone else: a file that blocks, a link
// that redirects, a file of theirs that they can rewrite. This folder lies
// where only the user can write instead, and where no variable of the
// environment moves it (HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR differ from
// one terminal to the next): the cache folder of the home that the user
// database gives, else the user's own /run/user/<uid>.
//
// A folder of the user's own is not enough when the way to it passes a
// folder that someone else may change: they could rename it away and put
// up their own. So the whole way is checked, as OpenSSH's StrictModes does:
// walked from the root one folder at a time with openat and O_NOFOLLOW, each
// one judged by fstat on what was opened, so that no rename slips in between
// a check and the next step; links are followed by hand, each from a folder
// already judged. Depends on libc.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "platform/posix_unique_fd.hpp"
#include "platform/private_folder.hpp"
#include "platform/system.hpp"

namespace quellmar::platform {
namespace {

bool belongs_to_root_or_user(const struct stat& info) {
  return info.st_uid == 0 || info.st_uid == ::geteuid();
}

// A folder on the way that nobody but root and the user can change: theirs,
// and writable by nobody else unless sticky (as /tmp is), where others may
// add names but never rename or remove ours.
bool is_trusted_on_the_way(const struct stat& info) {
  const bool others_may_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return S_ISDIR(info.st_mode) && belongs_to_root_or_user(info) &&
         (!others_may_write || (info.st_mode & S_ISVTX) != 0);
}

// The private folder itself: the user's alone.
bool is_own_private(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Why a walk stopped: a system error text, or a folder on the way that
// someone else may change (its path as walked).
std::unexpected<std::string> system_failure(int code) {
  return std::unexpected(system_error_text(code));
}

std::unexpected<std::string> untrusted(const std::string& where) {
  return std::unexpected(std::string(private_directory_not_private) + where);
}

// The path's names in order; empty names and "." say nothing.
void push_names_front(std::deque<std::string>& names, std::string_view path) {
  std::deque<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  names.insert(names.begin(), parts.begin(), parts.end());
}

// Opens `name` in `folder` as a folder without following a link; 0 or errno.
// O_PATH: passing through a folder needs only the right to search it, not
// to read it (a home of mode 0711).
int open_folder_at(int folder, const std::string& name, UniqueFd& opened) {
  const int fd = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  opened.reset(fd);
  return 0;
}

// The target of the link `name` in `folder` when the link belongs to root
// or the user (in a sticky folder its owner may swap it); nullopt when it is
// no link.
std::expected<std::optional<std::string>, std::string> read_trusted_link(int folder,
                                                                         const std::string& name,
                                                                         const std::string& where) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return system_failure(errno);
  if (!S_ISLNK(info.st_mode)) return std::nullopt;
  if (!belongs_to_root_or_user(info)) return untrusted(where);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
  if (length < 0) return system_failure(errno);
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// Opens the absolute folder `path`, every folder from the root down judged
// trusted on the way after it was opened, links followed from the folder
// that holds them. With `make_missing`, missing folders are made with mode
// 0700.
std::expected<UniqueFd, std::string> open_trusted(const std::string& path, bool make_missing) {
  constexpr int max_links = 40;  // as the kernel allows
  int links = 0;
  UniqueFd folder;
  std::string where;
  std::deque<std::string> names;
  const auto start_at_root = [&]() -> std::expected<void, std::string> {
    folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return system_failure(errno);
    where.clear();
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) return system_failure(errno);
    if (!is_trusted_on_the_way(info)) return untrusted("/");
    return {};
  };
  if (auto started = start_at_root(); !started) return std::unexpected(started.error());
  push_names_front(names, path);
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    std::string next_where = where;
    next_where += '/';
    next_where += name;
    UniqueFd next;
    int failure = open_folder_at(folder.get(), name, next);
    if (failure == ENOENT && make_missing) {
      if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return system_failure(errno);
      }
      failure = open_folder_at(folder.get(), name, next);
    }
    if (failure == ELOOP || failure == ENOTDIR) {
      auto link = read_trusted_link(folder.get(), name, next_where);
      if (!link) return std::unexpected(link.error());
      const std::optional<std::string> target = std::move(*link);
      if (!target) return system_failure(failure);
      if (++links > max_links) return system_failure(ELOOP);
      push_names_front(names, *target);
      if (target->starts_with('/')) {
        if (auto started = start_at_root(); !started) return std::unexpected(started.error());
      }
      continue;
    }
    if (failure != 0) return system_failure(failure);
    struct stat info {};
    if (::fstat(next.get(), &info) != 0) return system_failure(errno);
    if (!is_trusted_on_the_way(info)) return untrusted(next_where);
    folder = std::move(next);
    where = next_where;
  }
  return folder;
}

// The folder `name` in `base`, made when missing, when it is the user's
// alone and every folder on the way is trusted.
std::expected<std::string, std::string> open_private(const std::string& base,
                                                     std::string_view name) {
  auto parent = open_trusted(base, true);
  if (!parent) return std::unexpected(std::move(parent.error()));
  std::string folder = join_path(base, name);
  const std::string leaf(name);
  if (::mkdirat(parent->get(), leaf.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(system_error_text(errno));
  }
  UniqueFd opened;
  // A link or a file in its place is not the user's private folder either.
  const int failure = open_folder_at(parent->get(), leaf, opened);
  if (failure == ELOOP || failure == ENOTDIR) {
    return std::unexpected(std::string(private_directory_not_private) + folder);
  }
  if (failure != 0) return std::unexpected(system_error_text(failure));
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return std::unexpected(system_error_text(errno));
  if (!is_own_private(info)) {
    return std::unexpected(std::string(private_directory_not_private) + folder);
  }
  return folder;
}

// The effective user's home folder as the user database gives it; nullopt
// when the user has no entry there.
std::expected<std::optional<std::string>, std::string> home_from_user_database() {
  std::vector<char> buffer(4096);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int failure = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (failure == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // "No entry" may come as 0, ENOENT, ESRCH or EBADF, as getpwuid_r(3) says.
    if (found == nullptr && (failure == 0 || failure == ENOENT || failure == ESRCH ||
                             failure == EBADF || failure == EPERM)) {
      return std::nullopt;
    }
    if (failure != 0) return system_failure(failure);
    if (found->pw_dir == nullptr || !is_absolute_path(found->pw_dir)) return std::nullopt;
    return std::optional<std::string>(found->pw_dir);
  }
}

// /run/user/<uid> when it is the user's own: a folder of theirs that nobody
// else may write, not a link, on a way from the root that only root and the
// user can change. A trusted folder (a sticky one, or root's) is not enough:
// whoever else may add names there could hold or plant the lock.
std::optional<std::string> own_runtime_folder() {
  const std::string uid = std::to_string(::geteuid());
  auto runtime = open_trusted("/run/user", false);
  if (!runtime) return std::nullopt;
  UniqueFd opened;
  if (open_folder_at(runtime->get(), uid, opened) != 0) return std::nullopt;
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return std::nullopt;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700) {
    return std::nullopt;
  }
  return "/run/user/" + uid;
}

}  // namespace

std::expected<std::string, std::string> private_base_directory() {
#if QUELLMAR_TEST_SEAMS
  if (auto base = environment_variable("QUELLMAR_TEST_PRIVATE_BASE")) return *base;
#endif
  auto home = home_from_user_database();
  if (!home) return std::unexpected(std::move(home.error()));
  if (const std::optional<std::string>& found = *home; found.has_value()) {
    return join_path(*found, ".cache");
  }
  if (auto runtime = own_runtime_folder()) return *runtime;
  return std::unexpected(std::string(no_private_base));
}

std::expected<std::string, std::string> private_directory(std::string_view name) {
  auto base = private_base_directory();
  if (!base) return std::unexpected(std::move(base.error()));
  if (!is_absolute_path(*base)) return untrusted(*base);
  return open_private(*base, name);
}

}  // namespace quellmar::platform
