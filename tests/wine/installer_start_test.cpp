// Starting the installer under Wine, where no WebView2 runtime exists: how
// it finds a runtime (a test-built stand-in for the client DLL, which
// records how it was called and then fails), what it hands the runtime, and
// how a start without a usable runtime ends: status 101 and the start-up
// message, before any window exists.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32_text.hpp"
#include "windows_test_support.hpp"

namespace quellmar::test {
namespace {

using platform::win32::to_utf8;
using platform::win32::to_wide;

const std::string installer = windows_path(QUELLMAR_INSTALLER_PATH);
const std::string standin_dll = windows_path(QUELLMAR_STANDIN_DLL);
const std::string standin_neighbour = windows_path(QUELLMAR_STANDIN_NEIGHBOUR);
const std::wstring client_state_key =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct Finished {
  DWORD exit_code = 0;
  std::string output;  // standard output and error together
};

// The environment of this process with `set` added or replaced and `unset`
// left out, as a CreateProcessW block.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& set,
                               const std::vector<std::string>& unset) {
  std::vector<std::wstring> dropped;
  for (const auto& [name, value] : set) dropped.push_back(to_wide(name) + L"=");
  for (const auto& name : unset) dropped.push_back(to_wide(name) + L"=");
  std::wstring block;
  wchar_t* current = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = current; *entry != L'\0'; entry += ::wcslen(entry) + 1) {
    const std::wstring text(entry);
    const bool drop = std::ranges::any_of(dropped, [&text](const std::wstring& prefix) {
      return ::_wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
    });
    if (!drop) block += text + L'\0';
  }
  ::FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : set) block += to_wide(name + "=" + value) + L'\0';
  block += L'\0';
  return block;
}

// Runs the installer to its end (at most a minute: a message box that
// waits for a person would otherwise hang the test).
Finished run_installer(const std::vector<std::pair<std::string, std::string>>& set,
                       const std::vector<std::string>& unset) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  EXPECT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  std::wstring command = L"\"" + to_wide(installer) + L"\"";
  std::wstring environment = environment_block(set, unset);
  PROCESS_INFORMATION process{};
  const BOOL created =
      ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       environment.data(), nullptr, &startup, &process);
  ::CloseHandle(write_end);
  if (!created) {
    ::CloseHandle(read_end);
    ADD_FAILURE() << "cannot start " << installer << ": " << ::GetLastError();
    return {};
  }

  Finished finished;
  std::thread reader([&finished, read_end] {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      finished.output.append(buffer, got);
    }
  });
  if (::WaitForSingleObject(process.hProcess, 60'000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the installer did not end within a minute";
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  ::GetExitCodeProcess(process.hProcess, &finished.exit_code);
  reader.join();
  ::CloseHandle(read_end);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return finished;
}

// A runtime folder holding the stand-in client DLL and its neighbour.
void place_standin(const std::string& runtime_folder) {
  const std::string x64 = platform::join_path(runtime_folder, "EBWebView\\x64");
  ASSERT_TRUE(platform::create_directories(x64));
  ASSERT_TRUE(::CopyFileW(to_wide(standin_dll).c_str(),
                          to_wide(platform::join_path(x64, "EmbeddedBrowserWebView.dll")).c_str(),
                          FALSE));
  ASSERT_TRUE(::CopyFileW(
      to_wide(standin_neighbour).c_str(),
      to_wide(platform::join_path(x64, "quellmar-standin-neighbour.dll")).c_str(), FALSE));
}

// The Evergreen runtime's per-user registration, as its installer writes
// it; removed again when the object goes.
class PerUserRuntimeEntry {
 public:
  explicit PerUserRuntimeEntry(const std::string& folder) {
    HKEY key = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, client_state_key.c_str(), 0, nullptr, 0,
                                KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = to_wide(folder);
    EXPECT_EQ(
        ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  PerUserRuntimeEntry(const PerUserRuntimeEntry&) = delete;
  PerUserRuntimeEntry& operator=(const PerUserRuntimeEntry&) = delete;
  ~PerUserRuntimeEntry() {
    ::RegDeleteKeyExW(HKEY_CURRENT_USER, client_state_key.c_str(), KEY_WOW64_32KEY, 0);
  }
};

// What the stand-in recorded, by name; empty when it was never called.
std::map<std::string, std::string> read_record(const std::string& path) {
  std::map<std::string, std::string> record;
  const auto bytes = platform::read_file(path);
  if (!bytes) return record;
  const std::string text = to_utf8(std::wstring_view(
      reinterpret_cast<const wchar_t*>(bytes->data()), bytes->size() / sizeof(wchar_t)));
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) record[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return record;
}

std::string folder_of(const std::string& path) {
  return path.substr(0, path.find_last_of('\\'));
}

class InstallerStart : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  const std::string record_file = scratch.file("standin-record.txt");
  const std::string evergreen_folder = scratch.file("EdgeWebView\\Application\\130.0.2849.80");
  const std::string fixed_folder = scratch.file("Microsoft.WebView2.FixedVersionRuntime.x64");
  const std::string start_failure = "falha ao iniciar o instalador: ";
};

TEST_F(InstallerStart, ThePerUserRuntimeIsCalledAsEvergreenWithAFolderUnderLocalAppData) {
  place_standin(evergreen_folder);
  PerUserRuntimeEntry entry(evergreen_folder);
  const auto finished = run_installer({{"QUELLMAR_STANDIN_RECORD", record_file}},
                                      {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"});

  const auto record = read_record(record_file);
  ASSERT_FALSE(record.empty()) << "the stand-in runtime was not called\n" << finished.output;
  EXPECT_EQ(record.at("runtime_type"), "0");
  EXPECT_EQ(record.at("check_running_instance"), "1");
  const std::string x64 = evergreen_folder + "\\EBWebView\\x64";
  EXPECT_EQ(record.at("dll"), x64 + "\\EmbeddedBrowserWebView.dll");
  // Its neighbour came from its own folder, not from the program's.
  EXPECT_EQ(folder_of(record.at("neighbour")), x64);

  const auto local_app_data = platform::environment_variable("LOCALAPPDATA");
  ASSERT_TRUE(local_app_data);
  EXPECT_EQ(record.at("user_data_folder"), *local_app_data + "\\quellmar.installer\\WebView2");

  EXPECT_EQ(to_wide(record.at("target_version")), QUELLMAR_WEBVIEW2_TARGET_VERSION);
  EXPECT_EQ(record.at("schemes"), "1");
  EXPECT_EQ(record.at("scheme"), "quellmar authority=1 secure=1 origin=quellmar://localhost");

  // The stand-in fails as a broken runtime would: the start fails, before
  // any window exists.
  EXPECT_EQ(finished.exit_code, 101u) << finished.output;
  EXPECT_NE(finished.output.find(start_failure + "the WebView2 environment could not be created: "),
            std::string::npos)
      << finished.output;
  EXPECT_NE(finished.output.find("(0x80004005)"), std::string::npos) << finished.output;
}

TEST_F(InstallerStart, AFolderNamedByTheVariableIsCalledAsAFixedVersionRuntime) {
  place_standin(evergreen_folder);
  place_standin(fixed_folder);
  PerUserRuntimeEntry entry(evergreen_folder);
  const auto finished = run_installer({{"QUELLMAR_STANDIN_RECORD", record_file},
                                       {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed_folder}},
                                      {});

  const auto record = read_record(record_file);
  ASSERT_FALSE(record.empty()) << "the stand-in runtime was not called\n" << finished.output;
  EXPECT_EQ(record.at("runtime_type"), "1");
  EXPECT_EQ(record.at("dll"), fixed_folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(finished.exit_code, 101u) << finished.output;
  EXPECT_NE(finished.output.find(start_failure), std::string::npos) << finished.output;
}

TEST_F(InstallerStart, WithoutAUsableRuntimeNothingIsCalledAndTheStartFails) {
  const std::string old_folder = scratch.file("EdgeWebView\\Application\\100.0.1185.36");
  const std::string empty_folder = scratch.file("EdgeWebView\\Application\\131.0.2903.70");
  place_standin(old_folder);
  ASSERT_TRUE(platform::create_directories(empty_folder));
  struct Case {
    const char* what;
    std::optional<std::string> registered;
    std::optional<std::string> fixed;
    std::string reason;
  };
  const Case cases[] = {
      {"no runtime at all", std::nullopt, std::nullopt,
       "no Microsoft Edge WebView2 Runtime found (for the machine: not registered; for the user: "
       "not registered)"},
      {"a runtime older than the minimum", old_folder, std::nullopt,
       "for the user: version 100.0.1185.36 is older than 110.0.1587.40)"},
      {"a registered folder without the client DLL", empty_folder, std::nullopt,
       "for the user: " + empty_folder +
           "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll is missing)"},
      {"a fixed-version folder without the client DLL", std::nullopt, empty_folder,
       "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names " + empty_folder +
           ", which holds no EBWebView\\x64\\EmbeddedBrowserWebView.dll"},
  };
  for (const auto& c : cases) {
    std::optional<PerUserRuntimeEntry> entry;
    if (c.registered) entry.emplace(*c.registered);
    std::vector<std::pair<std::string, std::string>> set = {
        {"QUELLMAR_STANDIN_RECORD", record_file}};
    std::vector<std::string> unset;
    if (c.fixed) {
      set.emplace_back("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", *c.fixed);
    } else {
      unset.emplace_back("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    }
    const auto finished = run_installer(set, unset);
    EXPECT_EQ(finished.exit_code, 101u) << c.what << "\n" << finished.output;
    EXPECT_NE(finished.output.find(start_failure), std::string::npos) << c.what << "\n"
                                                                      << finished.output;
    EXPECT_NE(finished.output.find(c.reason), std::string::npos) << c.what << "\n"
                                                                 << finished.output;
    EXPECT_TRUE(read_record(record_file).empty()) << c.what;
  }
}

}  // namespace
}  // namespace quellmar::test
