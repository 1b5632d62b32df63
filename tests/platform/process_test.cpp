// run_process and start_detached against real programs (sh and friends).
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/system.hpp"
#include "support/test_environment.hpp"

namespace quellmar::platform {
namespace {

using test::TestEnvironment;

// Our standard input, for as long as the object lives, is a pipe holding
// `pending` and then its end, as when a client's requests wait there.
class PendingInput {
 public:
  explicit PendingInput(const std::string& pending) : saved_(::dup(STDIN_FILENO)) {
    int ends[2] = {-1, -1};
    if (saved_ < 0 || ::pipe(ends) != 0) throw std::runtime_error("no pipe for standard input");
    (void)!::write(ends[1], pending.data(), pending.size());
    ::close(ends[1]);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
  }
  ~PendingInput() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  PendingInput(const PendingInput&) = delete;
  PendingInput& operator=(const PendingInput&) = delete;

  // What is still waiting on our standard input.
  std::string left() const {
    std::string text;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int saved_;
};

// Waits up to four seconds for `path` to appear and returns its content.
std::string await_file(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    if (test::file_exists(path)) return test::read_whole_file(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// How many descriptors above standard error lead to the null device: in a
// listing by `ls -l /proc/PID/fd`, or, without one, among those that a
// program started by us inherits (the test's own runner may pass some on).
int extra_null_devices(const std::optional<std::string>& listing = std::nullopt) {
  int count = 0;
  if (listing) {
    std::istringstream lines(*listing);
    for (std::string line; std::getline(lines, line);) {
      const auto arrow = line.find(" -> ");
      if (arrow == std::string::npos) continue;
      const int fd = std::stoi(line.substr(line.rfind(' ', arrow - 1) + 1));
      count += fd > 2 && line.substr(arrow + 4) == "/dev/null";
    }
    return count;
  }
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) continue;
    char target[64] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    count += ::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
             std::string_view(target) == "/dev/null";
  }
  return count;
}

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

TEST(RunProcess, LeavesOurStandardInputToUsWhenNothingIsCaptured) {
  // A setup program that reads its input must not swallow the requests
  // waiting on ours.
  TestEnvironment environment;
  const PendingInput input("{\"command\":\"launch\"}\n");
  const std::string record = environment.root() + "/read";
  ProcessSpec spec;
  spec.program = "sh";
  spec.arguments = {"-c", "cat > \"$1\"", "sh", record};
  auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(test::read_whole_file(record), "");
  EXPECT_EQ(input.left(), "{\"command\":\"launch\"}\n");
}

// SIGPIPE ignored in this process, as the driver ignores it, until the
// object goes and the disposition before it is back.
class IgnoredSigpipe {
 public:
  IgnoredSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, &saved_) != 0) throw std::runtime_error("no sigaction");
  }
  ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }
  IgnoredSigpipe(const IgnoredSigpipe&) = delete;
  IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

 private:
  struct sigaction saved_ {};
};

TEST(RunProcess, GivesTheProgramSigpipesDefaultWhileWeIgnoreIt) {
  // An ignored signal stays ignored across exec; a child that outlives its
  // reader must still end by SIGPIPE, as it would started from a shell.
  const IgnoredSigpipe ignored;
  auto result = run_process(shell("kill -PIPE $$; echo survived"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 128 + SIGPIPE) << result->standard_output;
  EXPECT_EQ(result->standard_output, "");
  // Ours stays as it was: only the child gets the default.
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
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

  const std::string text = await_file(record);
  ASSERT_FALSE(text.empty());
  const pid_t pid = std::stoi(text);
  EXPECT_EQ(::kill(pid, 0), 0) << "the program should still run";
  // Nothing is left for us to reap: neither the program nor a middle process.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ::kill(pid, SIGKILL);
}

TEST(StartDetached, GivesTheProgramTheNullDeviceAndNoOtherDescriptorOfIt) {
  TestEnvironment environment;
  const PendingInput input("request\n");
  const std::string record = environment.root() + "/record";
  // The descriptors the program holds, then how many bytes it could read.
  ProcessSpec spec;
  spec.program = "sh";
  spec.arguments = {"-c",
                    "ls -l /proc/$$/fd > \"$1.fds\" && wc -c > \"$1.partial\" && "
                    "mv \"$1.partial\" \"$1\"",
                    "sh", record};
  ASSERT_TRUE(start_detached(spec));
  ASSERT_EQ(await_file(record), "0\n");
  const std::string descriptors = test::read_whole_file(record + ".fds");
  EXPECT_NE(descriptors.find(" 0 -> /dev/null\n"), std::string::npos) << descriptors;
  EXPECT_EQ(extra_null_devices(descriptors), extra_null_devices()) << descriptors;
  EXPECT_EQ(input.left(), "request\n");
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
