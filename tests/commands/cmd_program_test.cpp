// The real quellmar-cmd program. It carries the compiled-in release
// configuration, so only requests that need no release server are sent here;
// the flows that do are tested in-process (json_lines_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "support/test_environment.hpp"

namespace quellmar::commands {
namespace {

using test::TestEnvironment;

// Runs quellmar-cmd with the file `input` as its standard input and captures
// what it writes.
std::expected<platform::ProcessResult, std::string> run_cmd(const std::string& input) {
  platform::ProcessSpec spec;
  spec.program = "sh";
  spec.arguments = {"-c", "exec \"$0\" < \"$1\"", QUELLMAR_CMD_PATH, input};
  spec.capture_output = true;
  return platform::run_process(spec);
}

TEST(CmdProgram, AnswersProtocolErrorsLineByLineAndExitsZeroAtTheEnd) {
  TestEnvironment environment;
  const std::string input = environment.root() + "/input";
  test::write_whole_file(
      input,
      "{\"id\": 1, \"cmd\": \"INSTALL\", \"args\": {}}\n"
      "not json\n"
      "{\"id\": 2, \"cmd\": \"install\", \"args\": {\"options\": {\"dir\": \"/x\"}}}\n"
      "{\"id\": 3, \"cmd\": \"launch\", \"args\": {\"dir\": \"" +
          environment.root() + "\"}}\n");
  auto result = run_cmd(input);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->standard_output,
            "{\"id\":1,\"err\":\"unknown command `INSTALL`\"}\n"
            "{\"id\":null,\"err\":\"malformed request: the line is not one JSON value\"}\n"
            "{\"id\":2,\"err\":\"invalid args for install: `options.desktopShortcut` must be a "
            "boolean\"}\n"
            "{\"id\":3,\"err\":\"" +
                platform::system_error_text(ENOENT) + "\"}\n");
}

TEST(CmdProgram, KeepsWhatChildProcessesPrintOutOfItsOwnLines) {
  TestEnvironment environment;
  const std::string folder = environment.root() + "/Quellmar";
  ASSERT_TRUE(platform::create_directories(folder));
  // A launcher that prints, as a setup program or a tool might.
  test::write_whole_file(folder + "/quellmar-launcher.exe",
                         "#!/bin/sh\necho not a protocol line\n");
  ::chmod((folder + "/quellmar-launcher.exe").c_str(), 0700);
  const std::string input = environment.root() + "/input";
  test::write_whole_file(
      input, "{\"id\": 1, \"cmd\": \"launch\", \"args\": {\"dir\": \"" + folder + "\"}}\n");
  // Reads until every holder of the stream, the launcher included, is done.
  auto result = run_cmd(input);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->standard_output, "{\"id\":1,\"ok\":null}\n");
}

TEST(CmdProgram, RunsToTheEndWhenWhoeverReadsItsOutputHasGone) {
  // A line that cannot be written is dropped, as a progress event that
  // cannot be sent is, and never ends the run (no death by SIGPIPE).
  TestEnvironment environment;
  const std::string folder = environment.root() + "/Quellmar";
  ASSERT_TRUE(platform::create_directories(folder));
  const std::string record = environment.root() + "/launched";
  // The launcher records which signals it starts with ignored.
  test::write_whole_file(folder + "/quellmar-launcher.exe",
                         "#!/bin/sh\ngrep SigIgn /proc/$$/status > '" + record + ".part'\nmv '" +
                             record + ".part' '" + record + "'\n");
  ::chmod((folder + "/quellmar-launcher.exe").c_str(), 0700);
  const std::string input = environment.root() + "/input";
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += "not json\n";
  lines += "{\"id\": 1, \"cmd\": \"launch\", \"args\": {\"dir\": \"" + folder + "\"}}\n";
  test::write_whole_file(input, lines);

  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  ::close(output[0]);  // the reader is gone before the first line
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(output[1], STDOUT_FILENO) < 0) std::_Exit(126);
    ::execl(QUELLMAR_CMD_PATH, QUELLMAR_CMD_PATH, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(output[1]);
  ::close(in);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!test::file_exists(record) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(test::file_exists(record)) << "the launch at the end never ran";
  // The launcher gets SIGPIPE's default back.
  const std::string ignored = test::read_whole_file(record);
  ASSERT_TRUE(ignored.starts_with("SigIgn:")) << ignored;
  const unsigned long long mask = std::stoull(ignored.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << ignored;
}

}  // namespace
}  // namespace quellmar::commands
