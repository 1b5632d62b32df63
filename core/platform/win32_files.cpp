// Files and folders through the Win32 API: what is at a path, folder
// creation, deletion, the creation of an OutputFile and the system calls
// under the shared file code (file_io.hpp). Depends on kernel32.
//
// Every file is opened with FILE_SHARE_READ | FILE_SHARE_WRITE |
// FILE_SHARE_DELETE, so a virus scanner or another program looking at the
// file never makes our open fail, and we never lock others out; only the
// FileLock and the HeldFile, whose point is to keep others out, share less.
#include <windows.h>

#include <utility>

#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/system.hpp"
#include "platform/win32_error.hpp"
#include "platform/win32_handle.hpp"
#include "text/utf16.hpp"

namespace quellmar::platform {
namespace {

using win32::last_error_text;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take at most a DWORD; larger buffers go in pieces.
DWORD largest_piece(std::size_t size) {
  return size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
}

bool is_absent_error(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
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
  UniqueFile file(::CreateFileW(text::to_wide(path).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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
  return create_directories_wide(text::to_wide(path));
}

std::expected<void, std::string> remove_file(const std::string& path) {
  if (!::DeleteFileW(text::to_wide(path).c_str())) return std::unexpected(last_error_text());
  return {};
}

std::expected<OutputFile, std::string> OutputFile::create(const std::string& path) {
  // Always a new file, never one written into (see posix_files.cpp): the
  // name is deleted, then made afresh with CREATE_NEW. A running program or
  // a held file (HeldFile shares no deletion) cannot be deleted: then this
  // fails with the system's text and the file keeps its bytes. Picking
  // another name instead would start a second setup program beside the one
  // still running.
  const std::wstring wide = text::to_wide(path);
  if (!::DeleteFileW(wide.c_str()) && !is_absent_error(::GetLastError())) {
    return std::unexpected(last_error_text());
  }
  auto file = file_io::create_new(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return OutputFile(std::move(*file));
}

namespace file_io {

std::expected<UniqueFile, std::string> open_for_reading(const std::string& path) {
  UniqueFile file(::CreateFileW(text::to_wide(path).c_str(), GENERIC_READ, share_all, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(last_error_text());
  return file;
}

std::expected<UniqueFile, std::string> open_for_replacing(const std::string& path) {
  UniqueFile file(::CreateFileW(text::to_wide(path).c_str(), GENERIC_WRITE, share_all, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(last_error_text());
  return file;
}

std::expected<UniqueFile, std::string> create_new(const std::string& path) {
  UniqueFile file(::CreateFileW(text::to_wide(path).c_str(), GENERIC_WRITE, share_all, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(last_error_text());
  return file;
}

std::expected<void, std::string> flush(NativeHandle file) {
  if (!::FlushFileBuffers(file)) return std::unexpected(last_error_text());
  return {};
}

std::expected<void, std::string> publish(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing `to` is refused.
  if (!::MoveFileExW(text::to_wide(from).c_str(), text::to_wide(to).c_str(),
                     MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_error_text());
  }
  return {};
}

std::expected<std::optional<UniqueFile>, std::string> lock_file(const std::string& path) {
  // Shared with nobody: every other open fails while this handle lives.
  UniqueFile file(::CreateFileW(text::to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.valid()) return std::optional<UniqueFile>(std::move(file));
  if (::GetLastError() == ERROR_SHARING_VIOLATION) return std::optional<UniqueFile>();
  return std::unexpected(last_error_text());
}

std::expected<std::vector<std::string>, std::string> folder_entries(const std::string& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(text::to_wide(join_path(folder, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  std::vector<std::string> names;
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(text::to_utf8(name));
    if (!::FindNextFileW(search, &found)) {
      error = ::GetLastError();
      break;
    }
  }
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES)
    return std::unexpected(system_error_text(static_cast<int>(error)));
  return names;
}

std::expected<UniqueFile, std::string> open_held(const std::string& path) {
  // Others may read and run the file, not write, rename or delete it.
  UniqueFile file(::CreateFileW(text::to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(last_error_text());
  return file;
}

std::uint64_t size_hint(NativeHandle file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<std::size_t, std::string> read_some(NativeHandle file, char* buffer,
                                                  std::size_t size) {
  DWORD got = 0;
  if (!::ReadFile(file, buffer, largest_piece(size), &got, nullptr)) {
    return std::unexpected(last_error_text());
  }
  return got;
}

std::expected<std::size_t, std::string> write_some(NativeHandle file, const char* bytes,
                                                   std::size_t size) {
  DWORD written = 0;
  if (!::WriteFile(file, bytes, largest_piece(size), &written, nullptr)) {
    return std::unexpected(last_error_text());
  }
  return written;
}

std::expected<void, std::string> close(UniqueFile file) {
  if (!::CloseHandle(file.release())) return std::unexpected(last_error_text());
  return {};
}

std::string closed_file_text() {
  return system_error_text(ERROR_INVALID_HANDLE);
}

void prepare_read_buffer(char*, std::size_t) {
  // Nothing that pays off here.
}

}  // namespace file_io

}  // namespace quellmar::platform
