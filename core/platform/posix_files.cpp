// POSIX files for the platform layer: metadata, folders, whole-file read and
// write, deletion and the streaming OutputFile. Every failure carries the
// errno text of the call that failed. Depends on libc and std::filesystem.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/platform.hpp"

namespace quellmar::platform {
namespace {

std::unexpected<std::string> errno_failure() {
  return std::unexpected(system_error_text(errno));
}

// Writes every byte to `fd`, resuming after partial writes and signals.
std::expected<void, std::string> write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Maps the pages of a large fresh buffer in one call: faulting them in one
// by one while reading costs several times the read itself on virtual
// machines. Only a hint; kernels before 5.14 ignore it.
void prefault(char* buffer, std::size_t size) {
  constexpr std::size_t worth_it = std::size_t{8} << 20;
  if (size < worth_it) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(buffer) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + size) / page * page;
  if (end > begin) {
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
}

std::expected<void, std::string> close_fd(int fd) {
  // Linux closes the descriptor even when close() reports EINTR, so it is
  // never retried.
  if (::close(fd) != 0 && errno != EINTR) return errno_failure();
  return {};
}

}  // namespace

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

std::expected<std::string, std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_failure();
  std::string content;
  struct stat info {};
  std::size_t expected_size = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    expected_size = static_cast<std::size_t>(info.st_size);
  }
  int error = 0;
  // Reads straight into the final buffer, sized from the file's metadata (a
  // setup program is hundreds of megabytes), then on in small pieces in case
  // the file grew or its size was not known.
  content.resize_and_overwrite(expected_size, [&](char* buffer, std::size_t capacity) {
    capacity = std::min(capacity, expected_size);
    prefault(buffer, capacity);
    std::size_t filled = 0;
    while (filled < capacity) {
      const ssize_t got = ::read(fd, buffer + filled, capacity - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = errno;
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    return filled;
  });
  char chunk[65536];
  while (error == 0) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    content.append(chunk, static_cast<std::size_t>(got));
  }
  if (error != 0) {
    ::close(fd);
    return std::unexpected(system_error_text(error));
  }
  if (auto closed = close_fd(fd); !closed) return std::unexpected(closed.error());
  return content;
}

std::expected<void, std::string> read_file_in_pieces(
    const std::string& path, const std::function<void(std::string_view)>& consume) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_failure();
  std::vector<char> piece(256 * 1024);
  int error = 0;
  while (true) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    consume(std::string_view(piece.data(), static_cast<std::size_t>(got)));
  }
  if (error != 0) {
    ::close(fd);
    return std::unexpected(system_error_text(error));
  }
  return close_fd(fd);
}

std::expected<void, std::string> write_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno_failure();
  auto written = write_fully(fd, bytes);
  auto closed = close_fd(fd);
  if (!written) return written;
  return closed;
}

std::expected<void, std::string> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return errno_failure();
  return {};
}

std::expected<OutputFile, std::string> OutputFile::create(const std::string& path) {
  // The file is a program that is run later, often in the shared /tmp under
  // a predictable name. A link planted there is not followed but replaced;
  // anything else that is not a regular file of ours is refused: writing
  // into another user's file would let them swap the program after its
  // signature was checked, and a FIFO would hold the open (without
  // O_NONBLOCK) until someone reads it.
  constexpr int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, 0700);
  if (fd < 0 && errno == ELOOP) {
    if (::unlink(path.c_str()) != 0) return errno_failure();
    fd = ::open(path.c_str(), flags | O_EXCL, 0700);
  }
  if (fd < 0) return errno_failure();
  OutputFile file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno_failure();
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::unexpected(system_error_text(EACCES));
  }
  // Owner-only and executable, also for a leftover of an earlier run; and
  // blocking again, as writes to a file are meant to be.
  if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0700) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
    return errno_failure();
  }
  return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, closed)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != closed) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, closed);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (handle_ != closed) ::close(static_cast<int>(handle_));
}

std::expected<void, std::string> OutputFile::write_all(std::string_view bytes) {
  if (handle_ == closed) return std::unexpected(system_error_text(EBADF));
  return write_fully(static_cast<int>(handle_), bytes);
}

std::expected<void, std::string> OutputFile::close() {
  if (handle_ == closed) return {};
  return close_fd(static_cast<int>(std::exchange(handle_, closed)));
}

}  // namespace quellmar::platform
