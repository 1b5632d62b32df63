// POSIX files for the platform layer: metadata, folders, deletion, the
// creation of an OutputFile and the system calls under the shared file code
// (file_io.hpp). Every failure carries the errno text of the call that
// failed. Depends on libc and std::filesystem.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/posix_unique_fd.hpp"
#include "platform/system.hpp"

namespace quellmar::platform {
namespace {

std::unexpected<std::string> errno_failure() {
  return std::unexpected(system_error_text(errno));
}

}  // namespace

namespace file_io {

std::expected<UniqueFile, std::string> open_for_reading(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno_failure();
  return fd;
}

std::expected<UniqueFile, std::string> open_for_replacing(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno_failure();
  return fd;
}

std::expected<UniqueFile, std::string> create_new(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return errno_failure();
  return fd;
}

std::expected<void, std::string> flush(NativeHandle file) {
  if (::fsync(file) != 0) return errno_failure();
  return {};
}

std::expected<void, std::string> publish(const std::string& from, const std::string& to) {
  // link() never replaces: an existing `to` is EEXIST.
  if (::link(from.c_str(), to.c_str()) != 0) return errno_failure();
  return {};
}

std::expected<std::optional<UniqueFile>, std::string> lock_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.valid()) return errno_failure();
  const auto lock = [&fd] {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return EACCES;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno;
    return 0;
  };
  const int failure = lock();
  if (failure == 0) return std::optional<UniqueFile>(std::move(fd));
  if (failure == EWOULDBLOCK) return std::optional<UniqueFile>();
  return std::unexpected(system_error_text(failure));
}

std::expected<std::vector<std::string>, std::string> folder_entries(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return errno_failure();
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    // Safe here: glibc's readdir is only unsafe on a stream shared between
    // threads, and this one is the call's own.
    const dirent* entry = ::readdir(dir.get());  // NOLINT(concurrency-mt-unsafe)
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return errno_failure();
  return names;
}

std::expected<UniqueFile, std::string> open_held(const std::string& path) {
  // Without O_NONBLOCK a FIFO in its place would hold the open until someone
  // writes to it; a file of another user could be rewritten by its owner
  // after its proof.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return errno_failure();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return errno_failure();
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::unexpected(system_error_text(EACCES));
  }
  return fd;
}

std::uint64_t size_hint(NativeHandle file) {
  struct stat info {};
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

std::expected<std::size_t, std::string> read_some(NativeHandle file, char* buffer,
                                                  std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(file, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return errno_failure();
  }
}

std::expected<std::size_t, std::string> write_some(NativeHandle file, const char* bytes,
                                                   std::size_t size) {
  for (;;) {
    const ssize_t written = ::write(file, bytes, size);
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return errno_failure();
  }
}

std::expected<void, std::string> close(UniqueFile file) {
  // Linux closes the descriptor even when close() reports EINTR, so it is
  // never retried.
  if (::close(file.release()) != 0 && errno != EINTR) return errno_failure();
  return {};
}

std::string closed_file_text() {
  return system_error_text(EBADF);
}

// Maps the pages of a large fresh buffer in one call: faulting them in one
// by one while reading costs several times the read itself on virtual
// machines. Kernels before 5.14 ignore it.
void prepare_read_buffer(char* buffer, std::size_t size) {
  constexpr std::size_t worth_it = std::size_t{8} << 20;
  if (size < worth_it) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(buffer) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + size) / page * page;
  if (end > begin) {
    // The pointer is the buffer's own, rounded to whole pages.
    (void)::madvise(reinterpret_cast<void*>(begin),  // NOLINT(performance-no-int-to-ptr)
                    end - begin, MADV_POPULATE_WRITE);
  }
}

}  // namespace file_io

std::expected<FileKind, std::string> file_kind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileKind::missing;
    return errno_failure();
  }
  if (S_ISREG(info.st_mode)) return FileKind::regular;
  if (S_ISDIR(info.st_mode)) return FileKind::directory;
  return FileKind::other;
}

std::expected<void, std::string> create_directories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(system_error_text(error.value()));
  return {};
}

std::expected<void, std::string> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return errno_failure();
  return {};
}

std::expected<OutputFile, std::string> OutputFile::create(const std::string& path) {
  // Always a new file, never one written into: a setup program that still
  // runs from the old one (its installer was killed, or its window closed)
  // or a process that holds it would read the new bytes as its own. So the
  // name is removed and a file made afresh, exclusively and without
  // following a link: whatever was there (a leftover, a planted link or
  // FIFO) keeps its own bytes, and no open waits for a FIFO's reader. In a
  // folder where the name is another user's and cannot be removed (a
  // sticky one), this fails with the system's text.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno_failure();
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!fd.valid()) return errno_failure();
  // Owner-only and executable whatever the umask: it is a program run later.
  if (::fchmod(fd.get(), 0700) != 0) return errno_failure();
  return OutputFile(std::move(fd));
}

}  // namespace quellmar::platform
