// Shortcut creation on Windows: PowerShell is taken from the system folder
// only. Wine has no PowerShell, so a stand-in (the child probe) is put where
// Windows keeps it; it records its arguments and the QM_* variables.
#include "install/shortcut.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "text/utf16.hpp"
#include "windows_test_support.hpp"

namespace quellmar::install {
namespace {

std::wstring standin_path() {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

// Puts the stand-in in place for one test and takes it away again.
class ShortcutWithStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ::GetCurrentDirectoryW(MAX_PATH, saved_directory_);
    const std::wstring path = standin_path();
    ASSERT_TRUE(
        platform::create_directories(text::to_utf8(path.substr(0, path.find_last_of(L'\\')))));
    ASSERT_TRUE(::CopyFileW(text::to_wide(test::windows_path(QUELLMAR_CHILD_PROBE_PATH)).c_str(),
                            path.c_str(), FALSE));
    ::SetEnvironmentVariableW(L"QUELLMAR_TEST_POWERSHELL_RECORD", text::to_wide(record_).c_str());
  }
  void TearDown() override {
    ::SetCurrentDirectoryW(saved_directory_);
    ::DeleteFileW(standin_path().c_str());
    ::SetEnvironmentVariableW(L"QUELLMAR_TEST_POWERSHELL_RECORD", nullptr);
    ::SetEnvironmentVariableW(L"QUELLMAR_TEST_POWERSHELL_EXIT", nullptr);
  }

  wchar_t saved_directory_[MAX_PATH] = {};
  test::ScratchFolder scratch_;
  std::string record_ = scratch_.file("powershell-record.txt");
};

TEST_F(ShortcutWithStandin, HandsTheScriptItsValuesThroughTheEnvironment) {
  const std::string target = "C:\\Meus Jogos\\it's $Quellmar\\quellmar-launcher.exe";
  const struct {
    ShortcutPlace place;
    const char* folder;
  } places[] = {{ShortcutPlace::desktop, "Desktop"}, {ShortcutPlace::start_menu, "Programs"}};
  for (const auto& [place, folder] : places) {
    ASSERT_TRUE(create_shortcut(place, target));
    const auto record = platform::read_file(record_);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(*record, "arg -NoProfile\narg -NonInteractive\narg -Command\narg " +
                           std::string(shortcut_script) + "\nQM_FOLDER=" + folder +
                           "\nQM_NAME=Quellmar\nQM_TARGET=" + target + "\n");
  }
}

TEST_F(ShortcutWithStandin, PowerShellFailingGivesTheShortcutMessage) {
  ::SetEnvironmentVariableW(L"QUELLMAR_TEST_POWERSHELL_EXIT", L"1");
  EXPECT_EQ(create_shortcut(ShortcutPlace::desktop, "C:\\Jogos\\quellmar-launcher.exe"),
            std::unexpected(std::string("não foi possível criar o atalho")));
}

TEST_F(ShortcutWithStandin, PowerShellMissingGivesProgramNotFound) {
  ASSERT_TRUE(::DeleteFileW(standin_path().c_str()));
  // Not even a powershell.exe on PATH or in the current folder is taken.
  ::SetCurrentDirectoryW(text::to_wide(scratch_.path()).c_str());
  ASSERT_TRUE(::CopyFileW(text::to_wide(test::windows_path(QUELLMAR_CHILD_PROBE_PATH)).c_str(),
                          text::to_wide(scratch_.file("powershell.exe")).c_str(), FALSE));
  EXPECT_EQ(create_shortcut(ShortcutPlace::start_menu, "C:\\Jogos\\quellmar-launcher.exe"),
            std::unexpected(std::string(platform::program_not_found)));
}

}  // namespace
}  // namespace quellmar::install
