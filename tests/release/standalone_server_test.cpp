// The standalone test server program, as the Windows tests under Wine use
// it: it prints its address, serves a folder with its CA, and ends when its
// standard input closes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "release/download.hpp"
#include "release/manifest.hpp"
#include "support/minisign_tool.hpp"

// Runs the server program as a child process and drives it through two pipes, one on its standard
// input and one on its standard output. The address it prints becomes the base of a ReleaseConfig,
// together with the CA file, and the client code then fetches a manifest and a setup file from it
// over HTTPS. Closing the input pipe's write end is the signal to stop, and the exit status is
// checked last.
extern char** environ;

namespace quellmar::release {
namespace {

TEST(StandaloneServer, ServesAFolderUntilItsInputCloses) {
  const test::TemporaryFolder folder;
  const std::string served = folder.file("www");
  ASSERT_EQ(::mkdir(served.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((served + "/launcher").c_str(), 0755), 0);
  test::write_whole_file(served + "/setup.exe", "program bytes");
  const std::string ca_path = folder.file("ca.pem");

  int input[2];
  int output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  // The child must not keep the write end of its own input, or it would still hold that pipe open
  // after the parent closes it and would never read end of file.
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  std::string program = QUELLMAR_TEST_SERVER_PROGRAM;
  char* argv[] = {program.data(), const_cast<char*>(served.c_str()),
                  const_cast<char*>(ca_path.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);

  std::string line;
  char c = 0;
  while (::read(output[0], &c, 1) == 1 && c != '\n') line += c;
  ASSERT_TRUE(line.starts_with("https://127.0.0.1:")) << line;
  const ReleaseConfig config{line, "", test::read_whole_file(ca_path)};

  // Written while the server runs, because the URL in it needs the port that was printed at start.
  test::write_whole_file(served + "/launcher/latest.json",
                         R"({"version": "2.1.0", "platforms": {"windows-x86_64": {"url": ")" +
                             line + R"(/setup.exe", "signature": ""}}})");
  const auto release = fetch_latest_release(config);
  ASSERT_TRUE(release.has_value()) << release.error();
  const std::string target = folder.file("downloaded.exe");
  ASSERT_TRUE(download_setup(config, release->url, target, [](const DownloadProgress&) {}));
  EXPECT_EQ(test::read_whole_file(target), "program bytes");

  const auto missing =
      download_setup(config, line + "/../secret", target, [](const DownloadProgress&) {});
  EXPECT_FALSE(missing.has_value());

  ::close(input[1]);
  int status = 0;
  // Blocks until the child ends, so it must come after the close of input[1].
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(output[0]);
}

}  // namespace
}  // namespace quellmar::release
