// The whole installation under Wine: manifest and download over HTTPS from
// the loopback test release server (its CA handed to Schannel), signature,
// the Windows test setup program run silently, the stand-in PowerShell for
// the shortcuts, and the settings file. Started by with_release_server.sh.
#include "install/pipeline.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include "build_config.hpp"
#include "install/registry.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/system.hpp"
#include "release/download.hpp"
#include "text/utf16.hpp"
#include "windows_test_support.hpp"

namespace quellmar::install {
namespace {

using release::ReleaseConfig;
using release::setup_file_path;
using text::to_wide;

// The probe's copy goes where the system folder would hold the real PowerShell. SetUp copies to
// this path and TearDown deletes it, so both must build it the same way.
std::wstring standin_path() {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

class WindowsPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto url = platform::environment_variable("QUELLMAR_TEST_RELEASE_URL");
    const auto ca = platform::environment_variable("QUELLMAR_TEST_RELEASE_CA");
    // A failure here leaves SetUp before the two optionals are dereferenced, and gtest then skips
    // the test body but still runs TearDown.
    ASSERT_TRUE(url && ca) << "run through with_release_server.sh";
    config_ = release::ReleaseConfig{*url, QUELLMAR_DEMO_PUBLIC_KEY, *ca};

    const std::wstring standin = standin_path();
    // Cutting at the last backslash drops the file name and leaves the v1.0 folder. CopyFileW does
    // not create folders, so this must come first.
    ASSERT_TRUE(platform::create_directories(
        text::to_utf8(standin.substr(0, standin.find_last_of(L'\\')))));
    ASSERT_TRUE(::CopyFileW(to_wide(test::windows_path(QUELLMAR_CHILD_PROBE_PATH)).c_str(),
                            standin.c_str(), FALSE));
    ::SetEnvironmentVariableW(L"QUELLMAR_TEST_POWERSHELL_RECORD",
                              to_wide(scratch_.file("powershell.txt")).c_str());
    ::SetEnvironmentVariableW(L"APPDATA", to_wide(scratch_.file("appdata")).c_str());
    // The lock and the setup file of this test alone (the test builds' seam):
    // the Wine tests run side by side in one prefix.
    ::SetEnvironmentVariableW(L"QUELLMAR_TEST_PRIVATE_BASE",
                              to_wide(scratch_.file("private")).c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(build::uninstall_subkey).c_str());
  }
  // The setup mode is cleared because environment variables outlive the test that set them, and
  // SetUp does not reset this one. The other variables are given new values by the next SetUp.
  void TearDown() override {
    ::DeleteFileW(standin_path().c_str());
    ::SetEnvironmentVariableW(L"QUELLMAR_TEST_SETUP_MODE", nullptr);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(build::uninstall_subkey).c_str());
  }

  test::ScratchFolder scratch_;
  release::ReleaseConfig config_;
};

TEST_F(WindowsPipeline, InstallsTheReleaseAndReportsEachPhase) {
  const std::string folder = scratch_.file("Quellmar");
  std::vector<InstallProgress> reports;
  // The callback stores the reports in order, so the checks below can tell the phases apart by
  // position.
  const auto installed =
      run_installation(config_, Options{folder, true, true, true},
                       [&](const InstallProgress& progress) { reports.push_back(progress); });
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, "1.4.0");

  // An unreadable setup file counts as size 0, which makes the byte checks below fail instead of
  // throwing.
  const auto setup_size =
      platform::read_file(test::windows_path(QUELLMAR_TEST_SETUP_PATH)).value_or("").size();
  // Five is the least possible: the opening report, the completed download and the three later
  // phases. The check also keeps the subtraction below from wrapping around.
  ASSERT_GE(reports.size(), 5u);
  EXPECT_EQ(reports.front().phase, InstallProgress::Phase::downloading);
  EXPECT_EQ(reports.front().done_bytes, 0u);
  // Before the download has begun, the total is absent and not zero.
  EXPECT_EQ(reports.front().total_bytes, std::nullopt);
  // Counted from the end, because the number of download reports varies. With eight reports this
  // is index 4, the last one before verifying at index 5.
  const auto& downloaded = reports[reports.size() - 4];
  EXPECT_EQ(downloaded.done_bytes, setup_size);
  EXPECT_EQ(downloaded.total_bytes, setup_size);
  EXPECT_EQ(reports[reports.size() - 3].phase, InstallProgress::Phase::verifying);
  EXPECT_EQ(reports[reports.size() - 2].phase, InstallProgress::Phase::installing);
  EXPECT_EQ(reports.back().phase, InstallProgress::Phase::finishing);

  EXPECT_EQ(platform::file_kind(platform::join_path(folder, "quellmar-launcher.exe")),
            platform::FileKind::regular);
  // The downloaded setup file must be gone after a successful run.
  EXPECT_EQ(platform::file_kind(release::setup_file_path("1.4.0").value()),
            platform::FileKind::missing);
  // SetUp removed the uninstall key, so these values can only come from this run.
  EXPECT_EQ(read_uninstall_value("DisplayVersion"), "1.4.0");
  EXPECT_EQ(read_uninstall_value("InstallLocation"), folder);
  // The text is compared whole, so the order of the keys and the lack of spaces count too.
  EXPECT_EQ(platform::read_file(scratch_.file("appdata\\quellmar.launcher\\settings.json")),
            R"({"updates":{"checkOnStart":true,"notify":true}})");
  // The Start-menu shortcut is made last.
  const auto shortcut = platform::read_file(scratch_.file("powershell.txt"));
  ASSERT_TRUE(shortcut);
  // The three variables must stand on adjacent lines in this order; other text may come before or
  // after them.
  EXPECT_NE(shortcut->find("QM_FOLDER=Programs\nQM_NAME=Quellmar\nQM_TARGET=" + folder +
                           "\\quellmar-launcher.exe\n"),
            std::string::npos)
      << *shortcut;
}

TEST_F(WindowsPipeline, AFailingSetupProgramEndsTheInstallation) {
  ::SetEnvironmentVariableW(L"QUELLMAR_TEST_SETUP_MODE", L"exit2");
  std::vector<InstallProgress> reports;
  const auto installed =
      run_installation(config_, Options{scratch_.file("Quellmar"), true, true, true},
                       [&](const InstallProgress& progress) { reports.push_back(progress); });
  // Comparing with an unexpected value checks both that the run failed and that the message is
  // exactly this one.
  EXPECT_EQ(installed, std::unexpected(std::string("a instalação não foi concluída")));
  ASSERT_FALSE(reports.empty());
  // The run stops in the installing phase, so finishing is never reported.
  EXPECT_EQ(reports.back().phase, InstallProgress::Phase::installing);
  // The setup file is removed after a failure as well.
  EXPECT_EQ(platform::file_kind(release::setup_file_path("1.4.0").value()),
            platform::FileKind::missing);
  EXPECT_EQ(platform::file_kind(scratch_.file("powershell.txt")), platform::FileKind::missing);
  EXPECT_EQ(platform::file_kind(scratch_.file("appdata\\quellmar.launcher")),
            platform::FileKind::missing);
}

TEST_F(WindowsPipeline, RefusesAServerTheGivenCaDidNotSign) {
  // Schannel must judge the server by the CA handed over, not accept any.
  const auto other_ca = platform::environment_variable("QUELLMAR_TEST_OTHER_CA");
  ASSERT_TRUE(other_ca);
  // Only the CA changes; the address and key are those of the successful test, so a refusal can
  // only come from the certificate check.
  config_.ca_pem = *other_ca;
  const auto installed = run_installation(
      config_, Options{scratch_.file("Quellmar"), true, true, true}, [](const InstallProgress&) {});
  ASSERT_FALSE(installed);
  // Only the start is compared, since the rest carries the detail of the failed connection.
  EXPECT_TRUE(installed.error().starts_with("não foi possível consultar a versão mais recente: "))
      << installed.error();
}

}  // namespace
}  // namespace quellmar::install
