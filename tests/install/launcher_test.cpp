// The launcher start with the test launcher, which records how it started.
#include "install/launcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.hpp"
#include "platform/system.hpp"
#include "support/test_environment.hpp"

namespace quellmar::install {
namespace {

using test::TestEnvironment;

// The test launcher's record: working folder, process id, then arguments.
std::vector<std::string> wait_for_record(const std::string& path) {
  for (int i = 0; i < 250 && !test::file_exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> lines;
  if (!test::file_exists(path)) return lines;
  const std::string text = test::read_whole_file(path);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Puts the test launcher into `folder` as the launcher executable and has
// it record how it was started; gives the record's path.
std::string install_test_launcher(TestEnvironment& environment, const std::string& folder) {
  EXPECT_TRUE(platform::create_directories(folder));
  test::write_whole_file(folder + "/quellmar-launcher.exe",
                         test::read_whole_file(QUELLMAR_TEST_LAUNCHER_PATH));
  ::chmod((folder + "/quellmar-launcher.exe").c_str(), 0700);
  const std::string record = environment.root() + "/launcher-record";
  environment.set("QUELLMAR_TEST_LAUNCHER_RECORD", record);
  return record;
}

TEST(StartLauncher, StartsTheLauncherFromItsFolderWithoutArguments) {
  TestEnvironment environment;
  const std::string folder = environment.root() + "/Meus Jogos";
  const std::string record = install_test_launcher(environment, folder);

  ASSERT_TRUE(start_launcher(folder + "/"));  // no doubled separator either
  const auto lines = wait_for_record(record);
  ASSERT_EQ(lines.size(), 2u) << "working folder and pid, no arguments";
  EXPECT_EQ(lines[0], folder);
  const pid_t pid = std::stoi(lines[1]);
  EXPECT_EQ(::kill(pid, 0), 0) << "the launcher keeps running";
  ::kill(pid, SIGKILL);
}

TEST(StartLauncher, TrimsTheFolderAsTheInstallationDoes) {
  TestEnvironment environment;
  const std::string folder = environment.root() + "/Jogos";
  const std::string record = install_test_launcher(environment, folder);
  // Blanks, a tab, an em space and a no-break space.
  for (const std::string& typed :
       {"   " + folder + "  ", "\t" + folder + "\n", "\xe2\x80\x83" + folder + "\xc2\xa0"}) {
    std::filesystem::remove(record);
    auto started = start_launcher(typed);
    ASSERT_TRUE(started) << testing::PrintToString(typed) << ": " << started.error();
    const auto lines = wait_for_record(record);
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(typed);
    EXPECT_EQ(lines[0], folder);
    ::kill(std::stoi(lines[1]), SIGKILL);
  }
}

TEST(StartLauncher, StartsFromAFolderRelativeToTheInstallersOwnFolder) {
  TestEnvironment environment;
  const std::string folder = environment.root() + "/Jogos";
  const std::string record = install_test_launcher(environment, folder);

  // The child enters "Jogos" before it starts the program; the program must
  // still be Jogos/quellmar-launcher.exe as seen from here.
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(environment.root());
  auto started = start_launcher("Jogos");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(started) << started.error();
  const auto lines = wait_for_record(record);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], folder);
  ::kill(std::stoi(lines[1]), SIGKILL);
}

TEST(StartLauncher, GivesTheSystemTextForAFolderWithoutTheLauncher) {
  TestEnvironment environment;
  // "" is a folder too (the current one), never a name to look up on PATH.
  for (const std::string& folder : {environment.root(), std::string()}) {
    auto started = start_launcher(folder);
    ASSERT_FALSE(started) << "folder \"" << folder << "\"";
    EXPECT_EQ(started.error(), platform::system_error_text(ENOENT))
        << "folder \"" << folder << "\"";
  }
}

}  // namespace
}  // namespace quellmar::install
