// Files and folders through the Win32 API: what is at a path, folder
// creation, whole-file reads and writes, deletion and the OutputFile that a
// download streams into. Depends on kernel32.
//
// Every file is opened with FILE_SHARE_READ | FILE_SHARE_WRITE |
// FILE_SHARE_DELETE, so a virus scanner or another program looking at the
// file never makes our open fail, and we never lock others out.
#include <windows.h>

#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32_error.hpp"
#include "platform/win32_handle.hpp"
#include "platform/win32_text.hpp"

namespace quellmar::platform {
namespace {

using win32::last_error_text;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_absent_error(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Writes every byte of `bytes` to `file`, retrying partial writes.
std::expected<void, std::string> write_all_to(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes at most a DWORD; larger buffers go in pieces.
    const DWORD piece = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), piece, &written, nullptr))
      return std::unexpected(last_error_text());
    bytes.remove_prefix(written);
  }
  return {};
}

// The parent of a folder path ("C:\a\b" -> "C:\a"), or the empty text when
// there is none left to create.
std::wstring parent_of(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  const auto cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return {};
  return path.substr(0, cut);
}

std::expected<void, std::string> create_directories_wide(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
  DWORD error = ::GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    const std::wstring parent = parent_of(path);
    if (!parent.empty() && parent != path) {
      if (auto made = create_directories_wide(parent); !made) return made;
      if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
      error = ::GetLastError();
    }
  }
  // Another process may have made it in the meantime; a file of that name is
  // still an error.
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD now = ::GetFileAttributesW(path.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) return {};
  }
  return std::unexpected(system_error_text(static_cast<int>(error)));
}

}  // namespace

std::expected<FileKind, std::string> file_kind(const std::string& path) {
  // Opening the path itself (no access rights needed, backup semantics for
  // folders) follows links, which GetFileAttributesW would not.
  win32::UniqueHandle file(::CreateFileW(win32::to_wide(path).c_str(), 0, share_all, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    if (is_absent_error(error)) return FileKind::missing;
    return std::unexpected(system_error_text(static_cast<int>(error)));
  }
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return FileKind::other;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return std::unexpected(last_error_text());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::directory;
  return FileKind::regular;
}

std::expected<void, std::string> create_directories(const std::string& path) {
  return create_directories_wide(win32::to_wide(path));
}

std::expected<std::string, std::string> read_file(const std::string& path) {
  win32::UniqueHandle file(::CreateFileW(win32::to_wide(path).c_str(), GENERIC_READ, share_all,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(last_error_text());
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      return std::unexpected(last_error_text());
    }
    if (got == 0) return content;
    content.append(buffer, got);
  }
}

std::expected<void, std::string> read_file_in_pieces(
    const std::string& path, const std::function<void(std::string_view)>& consume) {
  win32::UniqueHandle file(::CreateFileW(win32::to_wide(path).c_str(), GENERIC_READ, share_all,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(last_error_text());
  std::vector<char> piece(256 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr)) {
      return std::unexpected(last_error_text());
    }
    if (got == 0) return {};
    consume(std::string_view(piece.data(), got));
  }
}

std::expected<void, std::string> write_file(const std::string& path, std::string_view bytes) {
  auto file = OutputFile::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write_all(bytes); !written) return written;
  return file->close();
}

std::expected<void, std::string> remove_file(const std::string& path) {
  if (!::DeleteFileW(win32::to_wide(path).c_str())) return std::unexpected(last_error_text());
  return {};
}

std::expected<OutputFile, std::string> OutputFile::create(const std::string& path) {
  const HANDLE file = ::CreateFileW(win32::to_wide(path).c_str(), GENERIC_WRITE, share_all, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  return OutputFile(reinterpret_cast<std::intptr_t>(file));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, closed)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, closed);
  }
  return *this;
}

OutputFile::~OutputFile() {
  (void)close();
}

std::expected<void, std::string> OutputFile::write_all(std::string_view bytes) {
  if (handle_ == closed) return std::unexpected(system_error_text(ERROR_INVALID_HANDLE));
  return write_all_to(reinterpret_cast<HANDLE>(handle_), bytes);
}

std::expected<void, std::string> OutputFile::close() {
  if (handle_ == closed) return {};
  const HANDLE file = reinterpret_cast<HANDLE>(std::exchange(handle_, closed));
  if (!::CloseHandle(file)) return std::unexpected(last_error_text());
  return {};
}

}  // namespace quellmar::platform
