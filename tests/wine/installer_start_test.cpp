// Starting the installer under Wine, where no WebView2 runtime exists: how
// it finds a runtime (the test runtime, which records how it was called,
// here told to fail), what it hands the runtime, and how a start without a
// usable runtime ends: status 101 and the start-up message, before any
// window exists, and a box that offers the runtime's download page.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "installer_process.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"
#include "text/utf16.hpp"
#include "windows_test_support.hpp"

namespace quellmar::test {
namespace {

using text::to_wide;

// Runs the installer to its end (at most a minute: it has no reason to
// wait that long here).
Finished run_installer(const std::vector<std::pair<std::string, std::string>>& set,
                       const std::vector<std::string>& unset) {
  InstallerProcess process(Variables{set, unset});
  return process.finish(std::chrono::minutes(1));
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
  place_test_runtime(evergreen_folder);
  PerUserRuntimeEntry entry(evergreen_folder);
  const auto finished = run_installer({{"QUELLMAR_STANDIN_RECORD", record_file},
                                       {"QUELLMAR_STANDIN_SCRIPT", "environment=fail:0x80004005"}},
                                      {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"});

  const auto record = Record::read(record_file);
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
  place_test_runtime(evergreen_folder);
  place_test_runtime(fixed_folder);
  PerUserRuntimeEntry entry(evergreen_folder);
  const auto finished = run_installer({{"QUELLMAR_STANDIN_RECORD", record_file},
                                       {"QUELLMAR_STANDIN_SCRIPT", "environment=fail:0x80004005"},
                                       {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed_folder}},
                                      {});

  const auto record = Record::read(record_file);
  ASSERT_FALSE(record.empty()) << "the stand-in runtime was not called\n" << finished.output;
  EXPECT_EQ(record.at("runtime_type"), "1");
  EXPECT_EQ(record.at("dll"), fixed_folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(finished.exit_code, 101u) << finished.output;
  EXPECT_NE(finished.output.find(start_failure), std::string::npos) << finished.output;
}

TEST_F(InstallerStart, WithoutAUsableRuntimeNothingIsCalledAndTheStartFails) {
  const std::string old_folder = scratch.file("EdgeWebView\\Application\\100.0.1185.36");
  // Short of the minimum in its build number only.
  const std::string almost_folder = scratch.file("EdgeWebView\\Application\\110.0.1587.39");
  const std::string empty_folder = scratch.file("EdgeWebView\\Application\\131.0.2903.70");
  place_test_runtime(old_folder);
  place_test_runtime(almost_folder);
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
      {"a runtime one build short of the minimum", almost_folder, std::nullopt,
       "for the user: version 110.0.1587.39 is older than 110.0.1587.40)"},
      {"a registered folder without the client DLL", empty_folder, std::nullopt,
       "for the user: " + empty_folder +
           "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll is missing)"},
      {"a fixed-version folder without the client DLL", std::nullopt, empty_folder,
       "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names " + empty_folder +
           ", which holds no EBWebView\\x64\\EmbeddedBrowserWebView.dll"},
  };
  const WindowsVersionForInstaller windows_10("win10");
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
    EXPECT_TRUE(Record::read(record_file).empty()) << c.what;
    // The box offers the runtime's download page, which can help here.
    ASSERT_EQ(finished.boxes.size(), 1u) << c.what;
    EXPECT_NE(finished.boxes[0].find("página de download"), std::string::npos) << finished.boxes[0];
  }
}

TEST_F(InstallerStart, OnWindowsBefore10TheBoxOffersNoRuntimeDownload) {
  // Windows 7, 8 and 8.1 get no runtime new enough: installing one cannot
  // help there.
  const WindowsVersionForInstaller windows_7("win7");
  const auto finished = run_installer({}, {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"});
  EXPECT_EQ(finished.exit_code, 101u) << finished.output;
  ASSERT_EQ(finished.boxes.size(), 1u) << finished.output;
  EXPECT_EQ(finished.boxes[0].find("download"), std::string::npos) << finished.boxes[0];
  EXPECT_NE(finished.boxes[0].find("Windows 10"), std::string::npos) << finished.boxes[0];
}

}  // namespace
}  // namespace quellmar::test
