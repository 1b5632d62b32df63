// The few file calls that differ between POSIX and Win32, so that the loops
// and the OutputFile bookkeeping above them are written once (file_io.cpp).
// posix_files.cpp and win32_files.cpp implement them; nothing outside the
// platform layer includes this header. Failures are system error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_file.hpp"

namespace quellmar::platform::file_io {

// A file descriptor or a HANDLE, lent by its owner for one call.
using NativeHandle = UniqueFile::Native;

// Opens an existing file for reading.
std::expected<UniqueFile, std::string> open_for_reading(const std::string& path);

// Creates or truncates the file for writing (write_file's file).
std::expected<UniqueFile, std::string> open_for_replacing(const std::string& path);

// The size the file's metadata gives, 0 when it tells none.
std::uint64_t size_hint(NativeHandle file);

// Reads at most `size` bytes into `buffer`; 0 means the end of the file.
std::expected<std::size_t, std::string> read_some(NativeHandle file, char* buffer,
                                                  std::size_t size);

// Writes up to `size` bytes and tells how many were written.
std::expected<std::size_t, std::string> write_some(NativeHandle file, const char* bytes,
                                                   std::size_t size);

// Creates `path` for writing; fails when anything is there already.
std::expected<UniqueFile, std::string> create_new(const std::string& path);

// Flushes what was written to the disk.
std::expected<void, std::string> flush(NativeHandle file);

// Gives the file at `from` the name `to` too, failing when `to` exists; `from`
// may be gone afterwards (Windows moves), or still there (POSIX links).
std::expected<void, std::string> publish(const std::string& from, const std::string& to);

// The lock of FileLock: an open handle that holds it, or nullopt when
// another holder has it.
std::expected<std::optional<UniqueFile>, std::string> lock_file(const std::string& path);

// The handle of a HeldFile: the file opened for reading, refused (as
// "permission denied") when it is not a regular file of this user.
std::expected<UniqueFile, std::string> open_held(const std::string& path);

// The names of the entries of `folder`, without "." and "..".
std::expected<std::vector<std::string>, std::string> folder_entries(const std::string& folder);

// Closes the file and reports how; it is gone even after a failure.
std::expected<void, std::string> close(UniqueFile file);

// The failure of a write through a closed OutputFile.
std::string closed_file_text();

// Readies a fresh buffer of `size` bytes that a read is about to fill, where
// the system gains from it; only a hint.
void prepare_read_buffer(char* buffer, std::size_t size);

}  // namespace quellmar::platform::file_io
