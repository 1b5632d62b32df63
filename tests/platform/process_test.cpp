// run_process and start_detached against real programs (sh and friends).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/platform.hpp"
#include "support/test_environment.hpp"

namespace quellmar::platform {
namespace {

using test::TestEnvironment;

ProcessSpec shell(const std::string& script) {
  ProcessSpec spec;
  spec.program = "sh";
  spec.arguments = {"-c", script};
  spec.capture_output = true;
  spec.null_stdin = true;
  return spec;
}

TEST(RunProcess, CapturesStandardOutputAndTheExitCode) {
  auto result = run_process(shell("printf 'a b\\n'; echo ignored >&2; exit 7"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->standard_output, "a b\n");
  EXPECT_EQ(result->exit_code, 7);
}

TEST(RunProcess, DoesNotDeadlockWhenBothStreamsOverflowTheirPipes) {
  // Each stream far beyond a pipe's 64 KiB, the error stream first.
  auto result = run_process(shell("head -c 1000000 /dev/zero >&2; head -c 1000000 /dev/zero"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->standard_output.size(), 1000000u);
}

TEST(RunProcess, PassesArgumentsUnchangedAndAddsEnvironmentVariables) {
  TestEnvironment environment;
  environment.set("QM_EXISTING", "old");
  ProcessSpec spec = shell("printf '%s|' \"$0\" \"$1\" \"$QM_EXISTING\" \"$QM_NEW\" \"$HOME\"");
  spec.arguments.push_back("it's $x \"q\"");
  spec.arguments.push_back("");
  spec.added_environment = {{"QM_EXISTING", "new"}, {"QM_NEW", "a b"}};
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->standard_output, "it's $x \"q\"||new|a b|" + environment.home() + "|");
}

TEST(RunProcess, StartsInTheWorkingFolderWithNullInput) {
  TestEnvironment environment;
  ProcessSpec spec = shell("pwd; cat");
  spec.working_directory = environment.home();
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->standard_output, environment.home() + "\n");
}

TEST(RunProcess, ReportsAProgramMissingFromThePathAsProgramNotFound) {
  TestEnvironment environment;
  environment.set("PATH", environment.root());
  ProcessSpec spec;
  spec.program = "sh";
  auto result = run_process(spec);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "program not found");
}

TEST(RunProcess, ReportsAMissingPathAsTheSystemErrorText) {
  ProcessSpec spec;
  spec.program = "/nonexistent/quellmar-program";
  auto result = run_process(spec);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), system_error_text(ENOENT));
  EXPECT_NE(result.error().find("(os error 2)"), std::string::npos);
}

TEST(RunProcess, ReportsAMissingWorkingFolderAsAnError) {
  ProcessSpec spec = shell("true");
  spec.working_directory = "/nonexistent/folder";
  auto result = run_process(spec);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), system_error_text(ENOENT));
}

TEST(StartDetached, LeavesTheProgramRunningWithoutAChildOfOurs) {
  TestEnvironment environment;
  const std::string record = environment.root() + "/pid";
  ProcessSpec spec;
  spec.program = "sh";
  spec.arguments = {"-c", "echo $$ > \"$1.partial\" && mv \"$1.partial\" \"$1\" && exec sleep 30",
                    "sh", record};
  ASSERT_TRUE(start_detached(spec));

  std::string text;
  for (int i = 0; i < 200 && text.empty(); ++i) {
    if (test::file_exists(record)) text = test::read_whole_file(record);
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(text.empty());
  const pid_t pid = std::stoi(text);
  EXPECT_EQ(::kill(pid, 0), 0) << "the program should still run";
  // Nothing is left for us to reap: neither the program nor a middle process.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ::kill(pid, SIGKILL);
}

TEST(StartDetached, ReportsAProgramThatCannotStart) {
  ProcessSpec spec;
  spec.program = "/nonexistent/quellmar-launcher.exe";
  auto started = start_detached(spec);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), system_error_text(ENOENT));

  spec.program = "sh";
  spec.working_directory = "/nonexistent/folder";
  started = start_detached(spec);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), system_error_text(ENOENT));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
}  // namespace quellmar::platform
