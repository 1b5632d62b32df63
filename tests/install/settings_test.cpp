// The launcher settings file: seeded once, never overwritten, never failing.
#include "install/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.hpp"
#include "support/file_size_limit.hpp"
#include "support/test_environment.hpp"

namespace quellmar::install {
namespace {

using test::TestEnvironment;

// Each choice needs an environment of its own: in a shared one the second call would find the
// first call's file and leave it alone. The one flag sets both keys.
TEST(WriteLauncherSettings, CreatesTheFolderAndTheFileWithTheChoice) {
  for (const bool choice : {true, false}) {
    TestEnvironment environment;
    write_launcher_settings(choice);
    EXPECT_EQ(test::read_whole_file(environment.settings_file()),
              choice ? R"({"updates":{"checkOnStart":true,"notify":true}})"
                     : R"({"updates":{"checkOnStart":false,"notify":false}})");
  }
}

// The earlier content is neither JSON nor valid UTF-8, so keeping the file cannot depend on being
// able to parse it. The second call passes the opposite choice, so that a rewrite would show.
TEST(WriteLauncherSettings, LeavesAnExistingFileByteForByte) {
  TestEnvironment environment;
  write_launcher_settings(false);
  const std::string earlier = "{not json \xff\r\n";
  test::write_whole_file(environment.settings_file(), earlier);
  write_launcher_settings(true);
  EXPECT_EQ(test::read_whole_file(environment.settings_file()), earlier);
}

TEST(WriteLauncherSettings, AFileThatCannotBeWrittenWholeIsNotLeftBehind) {
  // A full disk cuts the write short; a file cut short would be kept by the
  // launcher for good, since an existing file is never rewritten.
  TestEnvironment environment;
  {
    // Ten bytes are fewer than the JSON needs, so the write fails partway. The inner scope ends
    // the limit before the second call, which has to succeed.
    const test::FileSizeLimit full_disk(10);
    write_launcher_settings(true);
  }
  // The whole folder is compared, not just settings.json, so a temporary copy left by the failed
  // write would fail the test too.
  EXPECT_EQ(test::list_folder(environment.app_data() + "/quellmar.launcher"),
            std::vector<std::string>{});
  // Nothing stands in the way of the next run.
  write_launcher_settings(false);
  EXPECT_EQ(test::read_whole_file(environment.settings_file()),
            R"({"updates":{"checkOnStart":false,"notify":false}})");
}

TEST(WriteLauncherSettings, RemovesTheTemporaryCopiesOfACrashedRunAndNothingElse) {
  // The shape that counts as a leftover: `settings.json.`, sixteen lowercase hex digits, `.tmp`.
  const std::vector<std::string> stale = {"settings.json.0123456789abcdef.tmp",
                                          "settings.json.ffffffffffffffff.tmp"};
  // Near misses that have to survive, among them uppercase digits, 15 or 17 digits, a `g`, a
  // longer ending, a missing dot and another file's name. A looser match would delete files that
  // are not the launcher's temporary copies.
  const std::vector<std::string> others = {
      "settings.json.0123456789ABCDEF.tmp",     "settings.json.0123456789abcde.tmp",
      "settings.json.0123456789abcdef0.tmp",    "settings.json.0123456789abcdeg.tmp",
      "settings.json.0123456789abcdef.tmp.bak", "settings.json.0123456789abcdef.TMP",
      "settings.json0123456789abcdef.tmp",      "other.json.0123456789abcdef.tmp",
      "xsettings.json.0123456789abcdef.tmp",    "settings.json.bak"};
  // A crash before the file was put in place, and one after it.
  for (const bool settings_there : {false, true}) {
    SCOPED_TRACE(settings_there ? "after" : "before");
    TestEnvironment environment;
    const std::string folder = environment.app_data() + "/quellmar.launcher";
    // Made by hand because the leftovers must be in place before write_launcher_settings runs.
    ASSERT_TRUE(platform::create_directories(folder));
    for (const auto& name : stale) test::write_whole_file(folder + "/" + name, "{");
    for (const auto& name : others) test::write_whole_file(folder + "/" + name, "{");
    // With the settings already there nothing needs writing, yet the leftovers must still go:
    // returning early on an existing file, before the clean-up, would fail this pass.
    if (settings_there) test::write_whole_file(environment.settings_file(), "kept");
    write_launcher_settings(true);
    // Both passes end with the same names, since settings.json is either planted above or written
    // by the call. The lists are compared in order, hence the sort.
    auto expected = others;
    expected.push_back("settings.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::list_folder(folder), expected);
    EXPECT_EQ(test::read_whole_file(environment.settings_file()),
              settings_there ? "kept" : R"({"updates":{"checkOnStart":true,"notify":true}})");
  }
}

// app_data() still names the environment's folder after the variable is gone, so a write that went
// there anyway would be noticed.
TEST(WriteLauncherSettings, DoesNothingWithoutAppData) {
  TestEnvironment environment;
  environment.set("APPDATA", std::nullopt);
  write_launcher_settings(true);
  EXPECT_TRUE(test::list_folder(environment.app_data()).empty());
}

// APPDATA names a regular file, so no folder can be created beneath it. An exception that escaped
// the call would fail the test.
TEST(WriteLauncherSettings, SwallowsAFolderThatCannotBeMade) {
  TestEnvironment environment;
  const std::string blocker = environment.root() + "/file";
  test::write_whole_file(blocker, "x");
  environment.set("APPDATA", blocker);
  write_launcher_settings(true);  // returns quietly
  EXPECT_EQ(test::read_whole_file(blocker), "x");
}

}  // namespace
}  // namespace quellmar::install
