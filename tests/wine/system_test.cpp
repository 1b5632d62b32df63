// The small system answers of the Win32 platform layer: error texts,
// environment variables, the temporary folder, the user's private folder,
// the path rules, and the thread with a stack of its own.
#include "platform/system.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "platform/startup.hpp"
#include "release/download.hpp"
#include "text/utf16.hpp"

namespace quellmar::platform {
namespace {

using quellmar::release::setup_file_path;

std::string system_description(DWORD code) {
  wchar_t buffer[512] = {};
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buffer, 512, nullptr);
  std::wstring text(buffer, length);
  while (!text.empty() && iswspace(text.back())) text.pop_back();
  return text::to_utf8(text);
}

TEST(SystemErrorText, IsTheSystemsTextWithoutTrailingSpaceAndTheCode) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND,
                         ERROR_BAD_EXE_FORMAT, ERROR_DIRECTORY}) {
    const std::string text = system_error_text(code);
    EXPECT_EQ(text, system_description(static_cast<DWORD>(code)) + " (os error " +
                        std::to_string(code) + ")");
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find(" ("), text.rfind(" ("));
  }
}

TEST(SystemErrorText, NamesTheCodeEvenWhenTheSystemHasNoText) {
  EXPECT_EQ(system_error_text(0x7654321), "unknown error (os error 124076833)");
}

TEST(EnvironmentVariable, TellsUnsetFromEmptyAndReadsUnicode) {
  ::SetEnvironmentVariableW(L"QUELLMAR_TEST_VARIABLE", nullptr);
  EXPECT_EQ(environment_variable("QUELLMAR_TEST_VARIABLE"), std::nullopt);
  ::SetEnvironmentVariableW(L"QUELLMAR_TEST_VARIABLE", L"");
  EXPECT_EQ(environment_variable("QUELLMAR_TEST_VARIABLE"), std::string());
  ::SetEnvironmentVariableW(L"QUELLMAR_TEST_VARIABLE", L"C:\\Usu\x00E1rios\\Jo\x00E3o");
  EXPECT_EQ(environment_variable("quellmar_test_variable"), "C:\\Usuários\\João");
  const std::wstring long_value(5000, L'x');
  ::SetEnvironmentVariableW(L"QUELLMAR_TEST_VARIABLE", long_value.c_str());
  EXPECT_EQ(environment_variable("QUELLMAR_TEST_VARIABLE"), std::string(5000, 'x'));
  ::SetEnvironmentVariableW(L"QUELLMAR_TEST_VARIABLE", nullptr);
}

TEST(TempDirectory, IsTheFolderWindowsReportsAndFollowsTmp) {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  EXPECT_EQ(temp_directory(), text::to_utf8(std::wstring(buffer, length)));

  wchar_t saved[MAX_PATH + 1] = {};
  const DWORD saved_length = ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
  ::SetEnvironmentVariableW(L"TMP", L"C:\\Tempor\x00E1rio");
  EXPECT_EQ(temp_directory(), "C:\\Temporário\\");
  ::SetEnvironmentVariableW(L"TMP", saved_length != 0 ? saved : nullptr);
}

TEST(TempDirectory, FailsRatherThanNameTheCurrentFolder) {
  // Wine's GetTempPathW gives up on a TMP longer than a path may be; no file
  // of ours must then become a bare name in the current folder.
  wchar_t saved[MAX_PATH + 1] = {};
  const DWORD saved_length = ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
  ::SetEnvironmentVariableW(L"TMP", (L"C:\\" + std::wstring(300, L'x')).c_str());
  const auto folder = temp_directory();
  ::SetEnvironmentVariableW(L"TMP", saved_length != 0 ? saved : nullptr);
  ASSERT_FALSE(folder) << *folder;
  EXPECT_EQ(folder.error(), system_error_text(ERROR_FILENAME_EXCED_RANGE));
}

// Two runs of one user whose terminals set TMP and TEMP apart share the
// install lock and the setup file's folder: both lie in the user's local
// application data folder as the system knows it, which no variable moves.
TEST(PrivateFolder, IsTheSameWhateverTmpAndTempSay) {
  const auto variable = [](const wchar_t* name) -> std::optional<std::wstring> {
    wchar_t value[32768] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    if (length == 0) return std::nullopt;
    return std::wstring(value, length);
  };
  const auto put = [](const wchar_t* name, const std::optional<std::wstring>& value) {
    ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  };
  // The test builds' own seam would name the folder instead.
  const auto seam = variable(L"QUELLMAR_TEST_PRIVATE_BASE");
  const auto tmp = variable(L"TMP");
  const auto temp = variable(L"TEMP");
  put(L"QUELLMAR_TEST_PRIVATE_BASE", std::nullopt);
  std::vector<std::string> setups;
  const std::optional<std::wstring> terminals[] = {tmp, L"C:\\Outro",
                                                   L"C:\\" + std::wstring(300, L'x'), std::nullopt};
  for (const auto& value : terminals) {
    put(L"TMP", value);
    put(L"TEMP", value);
    const auto setup = setup_file_path("1.4.0");
    EXPECT_TRUE(setup) << setup.error();
    if (setup) setups.push_back(*setup);
  }
  put(L"TMP", tmp);
  put(L"TEMP", temp);
  put(L"QUELLMAR_TEST_PRIVATE_BASE", seam);
  ASSERT_EQ(setups.size(), std::size(terminals));
  for (const auto& setup : setups) EXPECT_EQ(setup, setups.front());
  const auto temp_folder = temp_directory();
  ASSERT_TRUE(temp_folder);
  EXPECT_NE(setups.front().rfind(*temp_folder, 0), 0u) << setups.front();
  EXPECT_NE(setups.front().find("\\AppData\\Local\\quellmar\\"), std::string::npos)
      << setups.front();
}

TEST(PlatformPaths, FollowWindowsRules) {
  EXPECT_EQ(join_path("C:\\Users\\ana\\AppData\\Local", "Quellmar"),
            "C:\\Users\\ana\\AppData\\Local\\Quellmar");
  EXPECT_EQ(join_path("C:\\Jogos\\", "quellmar-launcher.exe"), "C:\\Jogos\\quellmar-launcher.exe");
  EXPECT_EQ(join_path("C:/Jogos/", "x"), "C:/Jogos/x");
  EXPECT_EQ(join_path("", "Quellmar"), "Quellmar");
  EXPECT_TRUE(is_absolute_path("C:\\Jogos"));
  EXPECT_TRUE(is_absolute_path("\\\\servidor\\pasta"));
  EXPECT_FALSE(is_absolute_path("\\Jogos"));
  EXPECT_FALSE(is_absolute_path("C:Jogos"));
  EXPECT_FALSE(is_absolute_path("/Jogos"));
}

TEST(RunOnThreadWithStack, GivesTheThreadTheStackAskedFor) {
  constexpr std::size_t eight_mib = 8 * 1024 * 1024;
  ULONG_PTR low = 0, high = 0;
  bool ran_elsewhere = false;
  const DWORD caller = ::GetCurrentThreadId();
  const auto ran = run_on_thread_with_stack(eight_mib, [&] {
    ::GetCurrentThreadStackLimits(&low, &high);
    ran_elsewhere = ::GetCurrentThreadId() != caller;
    // Touching 6 MiB of stack would overflow the 1 MiB main-thread default.
    volatile char deep[6 * 1024 * 1024];
    deep[0] = 1;
    deep[sizeof deep - 1] = 1;
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(ran_elsewhere);
  EXPECT_GE(high - low, eight_mib);
}

TEST(RunOnThreadWithStack, ReportsAThreadThatCannotBeCreated) {
  // No 64-bit process can reserve this much address space for one stack.
  const auto ran = run_on_thread_with_stack(std::size_t{1} << 62, [] {});
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().find("(os error "), std::string::npos) << ran.error();
}

TEST(HardenProcess, StopsLibrariesLoadingFromTheProgramsFolder) {
  // A DLL planted beside the program, as in a Downloads folder.
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  wchar_t own[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring planted(own);
  planted = planted.substr(0, planted.find_last_of(L'\\')) + L"\\quellmar-planted.dll";
  ASSERT_TRUE(
      ::CopyFileW((std::wstring(system) + L"\\version.dll").c_str(), planted.c_str(), FALSE));

  harden_process();
  const HMODULE planted_library = ::LoadLibraryW(L"quellmar-planted.dll");
  const HMODULE system_library = ::LoadLibraryW(L"version.dll");
  EXPECT_EQ(planted_library, nullptr);
  EXPECT_NE(system_library, nullptr);
  if (planted_library != nullptr) ::FreeLibrary(planted_library);
  if (system_library != nullptr) ::FreeLibrary(system_library);
  ::DeleteFileW(planted.c_str());
}

}  // namespace
}  // namespace quellmar::platform
