// The real quellmar-cmd program. It carries the compiled-in release
// configuration, so only requests that need no release server are sent here;
// the flows that do are tested in-process (json_lines_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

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

}  // namespace
}  // namespace quellmar::commands
