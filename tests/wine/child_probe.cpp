// quellmar-win-child-probe: a child process for the Windows platform tests.
// It shows what it was given:
//   cmdline        prints its command line exactly as Windows handed it over
//   env NAME       prints the variable's value, or "<unset>"
//   stdin          reads standard input to its end and prints "eof after N"
//   flood N        writes N bytes to standard error and N to standard output
//   exit N         ends with exit code N
// Copied to ...\WindowsPowerShell\v1.0\powershell.exe it plays PowerShell:
// it writes its arguments and the QM_* variables (one a line) to the file
// named by QUELLMAR_TEST_POWERSHELL_RECORD and ends with the exit code in
// QUELLMAR_TEST_POWERSHELL_EXIT (default 0). Output is UTF-8.
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
  return out;
}

void write(DWORD which, const std::string& bytes) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

std::wstring variable(const wchar_t* name, bool* set) {
  wchar_t value[32768];
  ::SetLastError(ERROR_SUCCESS);
  const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
  *set = !(length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND);
  return std::wstring(value, length);
}

int play_powershell(const std::vector<std::wstring>& args) {
  std::string record;
  for (std::size_t i = 1; i < args.size(); ++i) record += "arg " + utf8(args[i]) + "\n";
  for (const wchar_t* name : {L"QM_FOLDER", L"QM_NAME", L"QM_TARGET"}) {
    bool set = false;
    const std::wstring value = variable(name, &set);
    record += utf8(name) + (set ? "=" + utf8(value) : " unset") + "\n";
  }
  bool set = false;
  const std::wstring path = variable(L"QUELLMAR_TEST_POWERSHELL_RECORD", &set);
  if (set) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  const std::wstring code = variable(L"QUELLMAR_TEST_POWERSHELL_EXIT", &set);
  return set ? _wtoi(code.c_str()) : 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args(argv, argv + count);
  ::LocalFree(argv);

  wchar_t own[MAX_PATH + 1] = {};
  ::GetModuleFileNameW(nullptr, own, MAX_PATH + 1);
  if (std::wstring_view(own).ends_with(L"\\powershell.exe")) return play_powershell(args);

  const std::wstring mode = args.size() > 1 ? args[1] : L"";
  if (mode == L"cmdline") {
    write(STD_OUTPUT_HANDLE, utf8(::GetCommandLineW()));
  } else if (mode == L"env" && args.size() > 2) {
    bool set = false;
    const std::wstring value = variable(args[2].c_str(), &set);
    write(STD_OUTPUT_HANDLE, set ? utf8(value) : "<unset>");
  } else if (mode == L"stdin") {
    char buffer[4096];
    DWORD got = 0;
    std::size_t total = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
      total += got;
    }
    write(STD_OUTPUT_HANDLE, "eof after " + std::to_string(total));
  } else if (mode == L"flood" && args.size() > 2) {
    const std::string block(static_cast<std::size_t>(_wtoi(args[2].c_str())), 'x');
    write(STD_ERROR_HANDLE, block);
    write(STD_OUTPUT_HANDLE, block);
  } else if (mode == L"exit" && args.size() > 2) {
    return _wtoi(args[2].c_str());
  } else {
    return 64;
  }
  return 0;
}
