// Starting the installer under Wine, where no WebView2 runtime exists: how
// it finds a runtime (the test runtime, which records how it was called,
// here told to fail), what it hands the runtime, and how a start without a
// usable runtime ends: status 101 and the start-up message, before any
// window exists, and a box that offers the runtime's download page.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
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

using namespace std::chrono_literals;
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
  // Its neighbours came from its own folder, not from the program's: the
  // one it imports and the one it loads by name while it runs.
  EXPECT_EQ(folder_of(record.at("neighbour")), x64);
  EXPECT_EQ(folder_of(record.at("late_neighbour")), x64);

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

// The machine's registration lives in HKLM's 32-bit view, which a 64-bit
// program sees only when it asks for that view; it comes before the user's,
// which would be found either way (HKCU\SOFTWARE is one in both views).
TEST_F(InstallerStart, TheMachinesRuntimeIsFoundInThe32BitViewBeforeTheUsers) {
  const std::string machine_folder = scratch.file("Machine\\Application\\131.0.2903.70");
  place_test_runtime(machine_folder);
  place_test_runtime(evergreen_folder);
  const MachineRuntimeEntry machine(machine_folder);
  const PerUserRuntimeEntry user(evergreen_folder);
  // Wine keeps the views apart as 64-bit Windows does: the 64-bit view
  // holds no such registration.
  ASSERT_EQ(machine_runtime_folder(KEY_WOW64_32KEY), machine_folder);
  ASSERT_EQ(machine_runtime_folder(KEY_WOW64_64KEY), std::nullopt);
  const auto finished = run_installer({{"QUELLMAR_STANDIN_RECORD", record_file},
                                       {"QUELLMAR_STANDIN_SCRIPT", "environment=fail:0x80004005"}},
                                      {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"});
  const auto record = Record::read(record_file);
  ASSERT_FALSE(record.empty()) << "the stand-in runtime was not called\n" << finished.output;
  EXPECT_EQ(record.at("dll"), machine_folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(record.at("runtime_type"), "0");
  EXPECT_EQ(finished.exit_code, 101u) << finished.output;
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

// Waits for the start of `process` to end, closes its window, and expects a
// clean end.
Record expect_shown_and_closed(InstallerProcess& process, const std::string& record_file,
                               Milliseconds limit, const std::string& what) {
  const bool shown = process.wait_until_started(record_file, limit);
  if (shown) process.close_window();
  const Finished finished = process.finish(10s);
  const Record record = Record::read(record_file);
  EXPECT_TRUE(shown) << what;
  EXPECT_EQ(finished.exit_code, 0u) << what << "\n" << finished.output << record.text();
  EXPECT_TRUE(finished.boxes.empty()) << what << "\n" << finished.output;
  EXPECT_TRUE(record.all("fault").empty()) << what << "\n" << record.text();
  EXPECT_TRUE(record.all("unimplemented").empty()) << what << "\n" << record.text();
  // The environment was taken by its interface's IID, as COM requires of
  // a pointer the completion hands over, and the window's end closed the
  // controller rather than only letting go of it.
  EXPECT_EQ(record.all("environment_queried"), std::vector<std::string>{"1"}) << what << "\n"
                                                                              << record.text();
  EXPECT_EQ(record.at("controller"), "closed") << what << "\n" << record.text();
  return record;
}

// The web view's data folder is the local application data folder as the
// system knows it: LOCALAPPDATA, which anyone can change, does not matter.
TEST_F(InstallerStart, TheDataFolderIsTheSystemsWhateverLocalAppDataSays) {
  const TestRuntime runtime;
  const auto local_app_data = platform::environment_variable("LOCALAPPDATA");
  ASSERT_TRUE(local_app_data);
  const Variables cases[] = {{{}, {"LOCALAPPDATA"}}, {{{"LOCALAPPDATA", "AppData\\Local"}}, {}}};
  for (const auto& changed : cases) {
    const std::string what = changed.unset.empty() ? "relative" : "unset";
    Variables variables = runtime.variables("", "record.txt");
    variables.set.insert(variables.set.end(), changed.set.begin(), changed.set.end());
    variables.unset.insert(variables.unset.end(), changed.unset.begin(), changed.unset.end());
    InstallerProcess process(variables);
    const Record record =
        expect_shown_and_closed(process, runtime.record_path("record.txt"), start_bound, what);
    EXPECT_EQ(record.at("user_data_folder"), *local_app_data + "\\quellmar.installer\\WebView2")
        << what;
  }
}

// The runtime's own version counts, whatever its folder is called and on
// either path; 110 works, lacking the settings that came later.
TEST_F(InstallerStart, TheRuntimesOwnVersionIsCheckedOnEitherPath) {
  place_test_runtime(evergreen_folder);
  place_test_runtime(fixed_folder);
  PerUserRuntimeEntry entry(evergreen_folder);
  const WindowsVersionForInstaller windows_10("win10");
  for (const bool fixed : {false, true}) {
    const std::string what = fixed ? "fixed version" : "Evergreen";
    std::vector<std::pair<std::string, std::string>> set = {
        {"QUELLMAR_STANDIN_RECORD", record_file}, {"QUELLMAR_STANDIN_SCRIPT", "runtime=109"}};
    std::vector<std::string> unset;
    if (fixed) {
      set.emplace_back("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed_folder);
    } else {
      unset.emplace_back("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    }
    ::DeleteFileW(to_wide(record_file).c_str());
    const auto finished = run_installer(set, unset);
    EXPECT_EQ(Record::read(record_file).at("runtime_type"), fixed ? "1" : "0") << what;
    EXPECT_EQ(finished.exit_code, 101u) << what << "\n" << finished.output;
    EXPECT_FALSE(finished.window_shown) << what;
    EXPECT_NE(finished.output.find(start_failure +
                                   "the WebView2 runtime version 109.0.1518.78 is older than "
                                   "110.0.1587.40"),
              std::string::npos)
        << what << "\n"
        << finished.output;
    // Installing a newer runtime helps: the box offers it.
    ASSERT_EQ(finished.boxes.size(), 1u) << what << "\n" << finished.output;
    EXPECT_NE(finished.boxes[0].find("página de download"), std::string::npos) << finished.boxes[0];
  }

  // The SmartScreen setting came with 112: turned off where the runtime
  // has it, left alone (at the runtime's default) where it has not.
  const std::pair<const char*, const char*> starts[] = {{"runtime=110", "1"}, {"", "0"}};
  for (const auto& [script, reputation_checking] : starts) {
    ::DeleteFileW(to_wide(record_file).c_str());
    InstallerProcess process(
        Variables{{{"QUELLMAR_STANDIN_RECORD", record_file}, {"QUELLMAR_STANDIN_SCRIPT", script}},
                  {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"}});
    const Record record = expect_shown_and_closed(process, record_file, start_bound, script);
    EXPECT_EQ(record.at("setting.IsReputationCheckingRequired"), reputation_checking) << script;
  }
}

// Closed while its web view is being made, the window's runtime answers the
// creation with E_ABORT inside DestroyWindow: the program ends as asked,
// trying nothing again and telling of no failure.
TEST_F(InstallerStart, AWindowClosedWhileItsWebViewIsMadeEndsQuietly) {
  const TestRuntime runtime;
  const std::string record = runtime.record_path("record.txt");
  InstallerProcess process(runtime.variables("controller_delay=5000", "record.txt"));
  ASSERT_TRUE(process.wait_for_record(
      record, [](const Record& seen) { return seen.at("controller") == "requested"; },
      start_bound));
  process.close_window();
  const Finished finished = process.finish(10s);
  const Record seen = Record::read(record);
  EXPECT_EQ(finished.exit_code, 0u) << finished.output << seen.text();
  EXPECT_TRUE(finished.boxes.empty()) << finished.output;
  EXPECT_EQ(seen.all("controller"), (std::vector<std::string>{"requested", "aborted"}))
      << seen.text();
  EXPECT_TRUE(seen.all("fault").empty()) << seen.text();
  EXPECT_EQ(seen.at("exit"), "reported") << seen.text();
}

// A cold runtime may be slow at each step: each has the whole bound, so a
// start slower than the bound in all is not cut while every step answers.
TEST_F(InstallerStart, ASlowStartIsNotCutWhileEachStepAnswersWithinTheBound) {
  const TestRuntime runtime;
  const auto step = std::to_string((start_bound * 2 / 3).count());
  InstallerProcess process(
      runtime.variables("environment_delay=" + step + ";controller_delay=" + step, "record.txt"));
  expect_shown_and_closed(process, runtime.record_path("record.txt"), 2 * start_bound,
                          "slow start");
}

}  // namespace
}  // namespace quellmar::test
