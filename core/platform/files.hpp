// Files and folders: what is at a path, folder creation, whole-file reads
// and writes, the file written whole or not at all, and the files held open
// for a purpose (an output file, a lock, a file held from its proof to its
// run). file_io.cpp holds what every system shares, over the system calls
// that posix_files.cpp and win32_files.cpp give it (file_io.hpp). Every
// failure is the system error text (see system.hpp).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unique_file.hpp"

namespace quellmar::platform {

enum class FileKind { missing, regular, directory, other };

// What is at `path`, following links. Absence is FileKind::missing, not an
// error; other failures (access denied) are errors.
std::expected<FileKind, std::string> file_kind(const std::string& path);

// Creates the folder and any missing parents; an existing folder is fine.
std::expected<void, std::string> create_directories(const std::string& path);

std::expected<std::string, std::string> read_file(const std::string& path);

// Reads the file from start to end in pieces of at most 256 KiB, handing each
// to `consume` in order, so a large file can be processed without holding it.
std::expected<void, std::string> read_file_in_pieces(
    const std::string& path, const std::function<void(std::string_view)>& consume);

// Creates or truncates the file and writes `bytes` as its whole content.
std::expected<void, std::string> write_file(const std::string& path, std::string_view bytes);

std::expected<void, std::string> remove_file(const std::string& path);

// Writes `bytes` as a new file at `path` that appears whole or not at all:
// written and flushed under a temporary name in the same folder, then put in
// place by an operation that never replaces an existing file. Fails, leaving
// nothing behind, when `path` exists or anything fails on the way.
std::expected<void, std::string> write_new_file_whole(const std::string& path,
                                                      std::string_view bytes);

// Removes what write_new_file_whole(join_path(folder, name), ...) leaves
// when the process dies before it puts the file in place: the files in
// `folder` named `name` + "." + 16 lower-case hex digits + ".tmp", and
// nothing else. Only for a file that one writer at a time makes. Failures
// are ignored: a leftover only costs space.
void remove_stale_new_file_temporaries(const std::string& folder, std::string_view name);

// A file opened for writing, always a new one: an existing file of that name
// is removed first (never truncated or written into, so whoever runs or holds
// it keeps its bytes), then the file is created exclusively, without
// following a link. Shared for reading, writing and deletion on Windows,
// where a running or held file cannot be removed and create() then fails;
// owner-only and executable (0700) on POSIX so that a downloaded program can
// be run. Move-only; the destructor closes
// and ignores errors, close() reports them.
class OutputFile {
 public:
  static std::expected<OutputFile, std::string> create(const std::string& path);

  OutputFile(OutputFile&& other) noexcept = default;
  OutputFile& operator=(OutputFile&& other) noexcept = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() = default;

  // Writes every byte, retrying partial writes.
  std::expected<void, std::string> write_all(std::string_view bytes);
  std::expected<void, std::string> close();

 private:
  explicit OutputFile(UniqueFile file) : file_(std::move(file)) {}
  UniqueFile file_;
};

// A lock that one holder at a time takes on a file: another process, or
// another lock of this one, is refused while it is held, and a process that
// ends for any reason lets it go. On POSIX the file must be a regular file of
// this user (a name in a shared folder may have been planted); on Windows it
// is opened without sharing. Released when it goes.
class FileLock {
 public:
  // The lock, or nullopt when another holder has it; a failure to open the
  // file is the system error text.
  static std::expected<std::optional<FileLock>, std::string> try_acquire(const std::string& path);

 private:
  explicit FileLock(UniqueFile file) : file_(std::move(file)) {}
  UniqueFile file_;
};

// An existing file held open from its proof to its run: what is read
// through it and the program that a process started from it runs
// (ProcessSpec::program_file) are one and the same file, whatever happens to
// its name meanwhile. POSIX: it must be a regular file of this user (one
// of another user could be rewritten by its owner through a descriptor of
// their own), and the process starts from the descriptor itself. Windows:
// held with only reading shared, so that nobody writes, renames or deletes
// the file while it is held, and the process starts from its name.
// Move-only; released when it goes.
class HeldFile {
 public:
  static std::expected<HeldFile, std::string> open(const std::string& path);

  // The content from where the last read ended (at first: the start), whole
  // or in pieces as read_file and read_file_in_pieces give it.
  std::expected<std::string, std::string> read_all() const;
  std::expected<void, std::string> read_in_pieces(
      const std::function<void(std::string_view)>& consume) const;

  // The descriptor or HANDLE, for the platform layer's process start.
  UniqueFile::Native native_handle() const { return file_.get(); }

 private:
  explicit HeldFile(UniqueFile file) : file_(std::move(file)) {}
  UniqueFile file_;
};

}  // namespace quellmar::platform
