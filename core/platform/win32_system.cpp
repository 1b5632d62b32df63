// Win32 answers to the small questions of the platform interface: system
// error texts, environment variables and the temporary folder. Depends on
// kernel32.
#include <windows.h>

#include "platform/system.hpp"
#include "platform/win32_error.hpp"
#include "text/utf16.hpp"
#include "text/windows_paths.hpp"

namespace quellmar::platform {

std::string system_error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) ::LocalFree(buffer);
  // The system's texts end in ".\r\n" (sometimes with a space before).
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r' ||
                           text.back() == L'\n')) {
    text.pop_back();
  }
  std::string described = text.empty() ? "unknown error" : text::to_utf8(text);
  return described + " (os error " + std::to_string(code) + ")";
}

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = text::to_wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Zero is both "unset" and "set to the empty text".
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return text::to_utf8(value);
    }
    value.resize(length);  // the needed size, terminator included
  }
}

std::expected<std::string, std::string> temp_directory() {
  using GetTempPath = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Windows 11 and recent Windows 10 updates have GetTempPath2W (a separate
  // folder for SYSTEM processes); older systems and Wine only GetTempPathW.
  GetTempPath get_temp_path = ::GetTempPathW;
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    // Through void*: FARPROC has another signature, which g++ warns about.
    if (auto* found = reinterpret_cast<void*>(::GetProcAddress(kernel, "GetTempPath2W"))) {
      get_temp_path = reinterpret_cast<GetTempPath>(found);
    }
  }
  // Both calls are documented to need at most MAX_PATH + 1 characters; a
  // larger answer is the size needed, terminator included.
  std::wstring path(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = get_temp_path(static_cast<DWORD>(path.size()), path.data());
    // A failure must not pass for the empty folder: the setup file would
    // land in the current folder under a bare name.
    if (length == 0) return std::unexpected(win32::last_error_text());
    const bool fits = length < path.size();
    path.resize(length);
    if (fits) break;
  }
  std::string folder = text::to_utf8(path);
  if (!text::windows::is_absolute_path(folder)) {
    return std::unexpected(std::string(temp_directory_not_absolute) + folder);
  }
  return folder;
}

}  // namespace quellmar::platform
