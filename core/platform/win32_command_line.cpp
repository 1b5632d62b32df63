// Command lines, environment blocks and program lookup for Win32 children
// (see win32_command_line.hpp). Depends on kernel32.
#include "platform/win32_command_line.hpp"

#include <algorithm>

#include "platform/process.hpp"

namespace quellmar::platform::win32 {
namespace {

bool needs_quotes(std::wstring_view argument) {
  return argument.empty() || argument.find_first_of(L" \t\n\v\"") != std::wstring_view::npos;
}

// The variable name of an environment entry "NAME=value". Entries of the
// hidden per-drive folders start with '=' ("=C:=C:\x"), so the search for
// the separator starts after the first character.
std::wstring_view entry_name(std::wstring_view entry) {
  const auto equals = entry.find(L'=', 1);
  return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

int compare_names(std::wstring_view left, std::wstring_view right) {
  return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) -
         CSTR_EQUAL;
}

std::wstring system_directory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = ::GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

bool is_regular_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::expected<std::wstring, std::string> not_found() {
  return std::unexpected(std::string(program_not_found));
}

}  // namespace

std::wstring quote_argument(std::wstring_view argument) {
  if (!needs_quotes(argument)) return std::wstring(argument);
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // The closing quote is preceded by the trailing backslashes, doubled.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring build_command_line(std::wstring_view program,
                                const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"";
  line += program;
  line += L'"';
  for (const auto& argument : arguments) {
    line += L' ';
    line += quote_argument(argument);
  }
  return line;
}

std::wstring environment_block(const wchar_t* inherited,
                               const std::vector<std::pair<std::wstring, std::wstring>>& added) {
  std::vector<std::wstring> entries;
  for (const wchar_t* entry = inherited; entry != nullptr && *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    const bool replaced = std::ranges::any_of(added, [&](const auto& variable) {
      return compare_names(entry_name(text), variable.first) == 0;
    });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : added) {
    // A later duplicate in `added` wins over an earlier one.
    std::erase_if(entries,
                  [&](const std::wstring& e) { return compare_names(entry_name(e), name) == 0; });
    std::wstring entry = name;
    entry += L'=';
    entry += value;
    entries.push_back(std::move(entry));
  }
  std::ranges::stable_sort(entries, [](const std::wstring& a, const std::wstring& b) {
    return compare_names(entry_name(a), entry_name(b)) < 0;
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block += L'\0';
  }
  // An empty block still needs its two terminating NULs.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

std::expected<std::wstring, std::string> resolve_program(std::wstring_view program) {
  if (program == L"reg" || program == L"powershell") {
    const std::wstring system = system_directory();
    if (system.empty()) return not_found();
    std::wstring path = program == L"reg" ? system + L"\\reg.exe"
                                          : system + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
    if (!is_regular_file(path)) return not_found();
    return path;
  }
  if (program.find_first_of(L"\\/:") != std::wstring_view::npos) return std::wstring(program);
  if (program.empty()) return not_found();

  // Only PATH: SearchPathW's own default order would start with the
  // program's folder and the current one.
  const DWORD path_length = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (path_length == 0) return not_found();
  std::wstring search(path_length, L'\0');
  search.resize(::GetEnvironmentVariableW(L"PATH", search.data(), path_length));
  const std::wstring name(program);
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::SearchPathW(search.c_str(), name.c_str(), L".exe",
                                       static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) return not_found();
    if (length < found.size()) {
      found.resize(length);
      break;
    }
    found.resize(length);
  }
  if (!is_regular_file(found)) return not_found();
  return found;
}

}  // namespace quellmar::platform::win32
