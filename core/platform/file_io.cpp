// What the platform's file functions share on every system: the read loops,
// whole-file writes and the OutputFile's ownership and writes, over the
// system calls of file_io.hpp.
#include "platform/file_io.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace quellmar::platform {
namespace {

using file_io::NativeHandle;

std::expected<void, std::string> write_fully(NativeHandle file, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = file_io::write_some(file, bytes.data(), bytes.size());
    if (!written) return std::unexpected(std::move(written.error()));
    bytes.remove_prefix(*written);
  }
  return {};
}

// Reads into `content`'s first `size` bytes, stopping early at the end of
// the file, and shortens `content` to what was read.
std::expected<void, std::string> read_into(NativeHandle file, std::string& content,
                                           std::size_t size) {
  std::expected<void, std::string> outcome;
  content.resize_and_overwrite(size, [&](char* buffer, std::size_t capacity) {
    capacity = std::min(capacity, size);
    file_io::prepare_read_buffer(buffer, capacity);
    std::size_t filled = 0;
    while (filled < capacity) {
      auto got = file_io::read_some(file, buffer + filled, capacity - filled);
      if (!got) outcome = std::unexpected(std::move(got.error()));
      if (!got || *got == 0) break;
      filled += *got;
    }
    return filled;
  });
  return outcome;
}

// The rest of the file from where `file` stands. Straight into the final
// buffer, sized from the metadata (a setup program is hundreds of
// megabytes), then on in pieces in case the file grew or its size was not
// known.
std::expected<std::string, std::string> read_whole(NativeHandle file) {
  std::string content;
  if (auto read = read_into(file, content, file_io::size_hint(file)); !read) {
    return std::unexpected(std::move(read.error()));
  }
  std::array<char, 65536> piece;
  for (;;) {
    auto got = file_io::read_some(file, piece.data(), piece.size());
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    content.append(piece.data(), *got);
  }
  return content;
}

// Hands the rest of the file to `consume` in pieces of at most 256 KiB.
std::expected<void, std::string> read_pieces(NativeHandle file,
                                             const std::function<void(std::string_view)>& consume) {
  std::vector<char> piece(std::size_t{256} << 10);
  for (;;) {
    auto got = file_io::read_some(file, piece.data(), piece.size());
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return {};
    consume(std::string_view(piece.data(), *got));
  }
}

// The name of write_new_file_whole's temporary file beside `name`.
constexpr std::size_t temporary_tag_digits = 16;
constexpr std::string_view temporary_suffix = ".tmp";

std::string temporary_name(std::string_view name, std::uint64_t tag) {
  std::array<char, 24> tag_text{};
  std::snprintf(tag_text.data(), tag_text.size(), ".%0*llx", static_cast<int>(temporary_tag_digits),
                static_cast<unsigned long long>(tag));
  return std::string(name) + tag_text.data() + std::string(temporary_suffix);
}

bool is_temporary_name(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + 1 + temporary_tag_digits + temporary_suffix.size() ||
      !entry.starts_with(name) || entry[name.size()] != '.' || !entry.ends_with(temporary_suffix)) {
    return false;
  }
  const std::string_view tag = entry.substr(name.size() + 1, temporary_tag_digits);
  return std::ranges::all_of(
      tag, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::string& path) {
  auto file = file_io::open_for_reading(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto content = read_whole(file->get());
  if (!content) return content;
  if (auto closed = file_io::close(std::move(*file)); !closed) {
    return std::unexpected(std::move(closed.error()));
  }
  return content;
}

std::expected<void, std::string> read_file_in_pieces(
    const std::string& path, const std::function<void(std::string_view)>& consume) {
  auto file = file_io::open_for_reading(path);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto read = read_pieces(file->get(), consume); !read) return read;
  return file_io::close(std::move(*file));
}

std::expected<void, std::string> write_file(const std::string& path, std::string_view bytes) {
  auto file = file_io::open_for_replacing(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto written = write_fully(file->get(), bytes);
  auto closed = file_io::close(std::move(*file));
  if (!written) return written;
  return closed;
}

std::expected<void, std::string> write_new_file_whole(const std::string& path,
                                                      std::string_view bytes) {
  // A name of its own for each attempt: a leftover of a crashed run never
  // stands in the way.
  std::random_device random;
  const std::uint64_t tag = (std::uint64_t{random()} << 32) | random();
  const std::string temporary = temporary_name(path, tag);

  auto file = file_io::create_new(temporary);
  if (!file) return std::unexpected(std::move(file.error()));
  auto outcome = write_fully(file->get(), bytes);
  if (outcome) outcome = file_io::flush(file->get());
  auto closed = file_io::close(std::move(*file));
  if (outcome) outcome = std::move(closed);
  if (outcome) outcome = file_io::publish(temporary, path);
  (void)remove_file(temporary);
  return outcome;
}

void remove_stale_new_file_temporaries(const std::string& folder, std::string_view name) {
  const auto entries = file_io::folder_entries(folder);
  if (!entries) return;
  for (const std::string& entry : *entries) {
    if (is_temporary_name(entry, name)) (void)remove_file(join_path(folder, entry));
  }
}

std::expected<std::optional<FileLock>, std::string> FileLock::try_acquire(const std::string& path) {
  auto locked = file_io::lock_file(path);
  if (!locked) return std::unexpected(std::move(locked.error()));
  std::optional<UniqueFile>& file = *locked;
  if (!file) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(std::move(*file)));
}

std::expected<HeldFile, std::string> HeldFile::open(const std::string& path) {
  auto held = file_io::open_held(path);
  if (!held) return std::unexpected(std::move(held.error()));
  return HeldFile(std::move(*held));
}

std::expected<std::string, std::string> HeldFile::read_all() const {
  return read_whole(file_.get());
}

std::expected<void, std::string> HeldFile::read_in_pieces(
    const std::function<void(std::string_view)>& consume) const {
  return read_pieces(file_.get(), consume);
}

std::expected<void, std::string> OutputFile::write_all(std::string_view bytes) {
  if (!file_.valid()) return std::unexpected(file_io::closed_file_text());
  return write_fully(file_.get(), bytes);
}

std::expected<void, std::string> OutputFile::close() {
  if (!file_.valid()) return {};
  return file_io::close(std::move(file_));
}

}  // namespace quellmar::platform
