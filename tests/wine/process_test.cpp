// Child processes of the Win32 platform layer: command lines (quoted, or
// raw for the setup program), environment blocks, standard streams, exit
// codes, start failures, and where the system tools are taken from.
#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <utility>

#include "install/setup_run.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "platform/win32_command_line.hpp"
#include "text/utf16.hpp"
#include "windows_test_support.hpp"

namespace quellmar::platform {
namespace {

// The helper program that the tests start as a child. Its first argument picks what it does:
// cmdline, env, stdin, flood or exit.
const std::string probe = test::windows_path(QUELLMAR_CHILD_PROBE_PATH);

// Splits a line with Windows' own parser, so the quoting is checked against an independent reader.
// The parser returns one block that LocalFree releases whole, so the strings are copied into the
// vector before that.
std::vector<std::wstring> parse_command_line(const std::wstring& line) {
  int count = 0;
  wchar_t** parsed = ::CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> args(parsed, parsed + count);
  ::LocalFree(parsed);
  return args;
}

// Overwrites the program, arguments, streams and flags of the given spec, but keeps the rest, such
// as added variables or a raw command line.
ProcessResult run_probe(std::vector<std::string> arguments, ProcessSpec spec = {}) {
  spec.program = probe;
  spec.arguments = std::move(arguments);
  spec.capture_output = true;
  spec.null_stdin = true;
  spec.creation_flags = create_no_window;
  auto result = run_process(spec);
  // An ASSERT cannot be used in a function that returns a value. A failed start is noted here, and
  // the caller gets exit code -1, which no test expects, with empty output.
  EXPECT_TRUE(result) << (result ? "" : result.error());
  return result ? *result : ProcessResult{-1, ""};
}

// For as long as the object lives, our standard input is a pipe holding
// `pending` and then its end (as when a client's requests wait there), and
// our standard output a pipe that `output` reads.
class StandardStreamsForTest {
 public:
  // The write end of the input pipe is closed at once, so a reader finds the end right after the
  // pending text. Nobody reads during the write, so the text must fit in the pipe's buffer or the
  // constructor would block.
  explicit StandardStreamsForTest(const std::string& pending) {
    HANDLE input_writer = nullptr;
    ::CreatePipe(&input_, &input_writer, nullptr, 0);
    DWORD written = 0;
    ::WriteFile(input_writer, pending.data(), static_cast<DWORD>(pending.size()), &written,
                nullptr);
    ::CloseHandle(input_writer);
    ::CreatePipe(&output_reader_, &output_writer_, nullptr, 0);
    ::SetStdHandle(STD_INPUT_HANDLE, input_);
    ::SetStdHandle(STD_OUTPUT_HANDLE, output_writer_);
  }
  ~StandardStreamsForTest() {
    // The saved handles go back first, so the process never has a closed handle as a standard
    // stream. After output() this restores a second time, which changes nothing.
    restore();
    for (const HANDLE handle : {input_, output_reader_, output_writer_}) {
      if (handle != nullptr) ::CloseHandle(handle);
    }
  }
  // A copy would close the same handles a second time.
  StandardStreamsForTest(const StandardStreamsForTest&) = delete;
  StandardStreamsForTest& operator=(const StandardStreamsForTest&) = delete;

  // Puts our own handles back and reads what children wrote to the output
  // pipe, until the last of them has closed it.
  std::string output() {
    restore();
    ::CloseHandle(std::exchange(output_writer_, nullptr));
    // Our own write end had to be closed first, or this read would wait for ever. The exchange
    // left a null there, so the destructor does not close it again.
    return read_to_end(output_reader_);
  }
  // What is still waiting on the input pipe.
  std::string input_left() const { return read_to_end(input_); }

 private:
  // Once all write ends are closed and the pipe is empty, ReadFile fails, and that is the normal
  // end of the loop. For example, 600 waiting bytes arrive as 256, 256 and 88.
  static std::string read_to_end(HANDLE pipe) {
    std::string text;
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
      text.append(buffer, got);
    return text;
  }
  void restore() {
    ::SetStdHandle(STD_INPUT_HANDLE, saved_input_);
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_output_);
  }

  // These initialisers run before the constructor's body replaces the standard handles, so they
  // hold the original ones.
  HANDLE saved_input_ = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE saved_output_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE input_ = nullptr;
  HANDLE output_reader_ = nullptr;
  HANDLE output_writer_ = nullptr;
};

TEST(CommandLine, QuotedArgumentsReadBackUnchanged) {
  const std::vector<std::wstring> arguments = {
      L"plain",
      L"",
      L"with space",
      L"tab\there",
      L"say \"hi\"",
      L"C:\\dir\\",
      L"C:\\my dir\\",
      L"a\\\\b",
      L"\\\"",
      L"end\\\\",
      L"Usu\x00E1rios",
      L"-Command",
      L"$folder = [Environment]::GetFolderPath($env:QM_FOLDER); $s.Save()",
  };
  const std::wstring line = win32::build_command_line(L"C:\\Program Files\\tool.exe", arguments);
  const auto parsed = parse_command_line(line);
  // The extra one is the program name. The size is asserted because the lines below index into the
  // list.
  ASSERT_EQ(parsed.size(), arguments.size() + 1) << text::to_utf8(line);
  EXPECT_EQ(parsed[0], L"C:\\Program Files\\tool.exe");
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(parsed[i + 1], arguments[i]);
}

TEST(CommandLine, ChildReceivesEachArgumentAsGiven) {
  const auto result = run_probe({"cmdline", "a b", "", "quote\"d", "trail\\"});
  EXPECT_EQ(result.exit_code, 0);
  const auto parsed = parse_command_line(text::to_wide(result.standard_output));
  // Six parts: the program, the mode word cmdline and the four arguments, which therefore start at
  // index 2.
  ASSERT_EQ(parsed.size(), 6u) << result.standard_output;
  EXPECT_EQ(parsed[2], L"a b");
  EXPECT_EQ(parsed[3], L"");
  EXPECT_EQ(parsed[4], L"quote\"d");
  EXPECT_EQ(parsed[5], L"trail\\");
}

TEST(CommandLine, SetupRunEndsWithTheFolderUnquotedEvenWithSpaces) {
  const std::string folder = "C:\\Meus Jogos\\Quellmar";
  ProcessSpec spec;
  // The probe reads its mode from the first argument; the raw line is
  // handed over untouched, so it prints the line it got.
  spec.raw_command_line = "\"" + probe + "\" cmdline /S /NS /D=" + folder;
  const auto result = run_probe({}, spec);
  EXPECT_EQ(result.standard_output, *spec.raw_command_line);
  EXPECT_TRUE(result.standard_output.ends_with(" /D=C:\\Meus Jogos\\Quellmar"));

  // The program path is quoted although it has no space, while the folder stays unquoted although
  // it has one.
  EXPECT_EQ(install::setup_command_line(
                "C:\\Users\\ana\\AppData\\Local\\Temp\\quellmar-setup-1.4.0.exe", folder),
            "\"C:\\Users\\ana\\AppData\\Local\\Temp\\quellmar-setup-1.4.0.exe\" /S /NS "
            "/D=C:\\Meus Jogos\\Quellmar");
}

TEST(EnvironmentBlock, AddsReplacesWithoutRegardToCaseAndSorts) {
  // Entries end in a NUL, and an empty entry ends the block. The literal's own terminator supplies
  // that last NUL.
  const wchar_t inherited[] = L"=C:=C:\\x\0Path=C:\\windows\0qm_name=old\0ZED=1\0Alpha=2\0";
  const std::wstring block = win32::environment_block(
      inherited, {{L"QM_NAME", L"Quellmar"}, {L"QM_TARGET", L"C:\\a b\\x.exe"}, {L"beta", L"3"}});
  using namespace std::string_literals;
  // The new QM_NAME replaces qm_name and brings its own spelling, and beta sorts between Alpha and
  // Path because case is ignored. The s suffix keeps the full length; as a plain pointer the text
  // would stop at its first NUL.
  EXPECT_EQ(block,
            L"=C:=C:\\x\0Alpha=2\0beta=3\0Path=C:\\windows\0QM_NAME=Quellmar\0"
            L"QM_TARGET=C:\\a b\\x.exe\0ZED=1\0\0"s);
  // Even an empty block ends in two NULs.
  EXPECT_EQ(win32::environment_block(L"\0", {}), L"\0\0"s);
}

TEST(RunProcess, ChildSeesAddedVariablesReplacingInheritedOnes) {
  ::SetEnvironmentVariableW(L"QM_TARGET", L"inherited");
  ProcessSpec spec;
  // The lower-case name must still replace the inherited QM_TARGET, and the value's spaces, quote
  // and dollar sign must arrive untouched.
  spec.added_environment = {{"qm_target", "C:\\Jogos com espaço\\it's $here.exe"}};
  EXPECT_EQ(run_probe({"env", "QM_TARGET"}, spec).standard_output,
            "C:\\Jogos com espaço\\it's $here.exe");
  // Without the addition the child sees the inherited value again, so the earlier run did not
  // change our own environment.
  EXPECT_EQ(run_probe({"env", "QM_TARGET"}).standard_output, "inherited");
  ::SetEnvironmentVariableW(L"QM_TARGET", nullptr);
  // Adding a variable must leave the others as they were, PATH among them.
  EXPECT_EQ(run_probe({"env", "PATH"}, spec).standard_output,
            run_probe({"env", "PATH"}).standard_output);
}

TEST(RunProcess, RefusesEnvironmentNamesThatWouldChangeOtherVariables) {
  // With the value x, the name A=B would give the entry A=B=x, which sets A to B=x. A name with a
  // NUL inside would split into two entries; the explicit length 3 keeps that NUL in the string.
  for (const std::string& name : {std::string(), std::string("A=B"), std::string("A\0B", 3)}) {
    ProcessSpec spec;
    spec.program = probe;
    spec.added_environment = {{name, "x"}};
    const auto result = run_process(spec);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), system_error_text(ERROR_INVALID_PARAMETER));
  }
}

TEST(RunProcess, StandardInputIsEmptyAndBothOutputsDrain) {
  EXPECT_EQ(run_probe({"stdin"}).standard_output, "eof after 0");
  // More than a pipe holds on standard error, written before standard
  // output: only draining both keeps the child going.
  const auto flooded = run_probe({"flood", "1048576"});
  EXPECT_EQ(flooded.exit_code, 0);
  // An exact match shows that the captured output was neither cut short nor mixed with standard
  // error.
  EXPECT_EQ(flooded.standard_output, std::string(1048576, 'x'));
}

TEST(RunProcess, LeavesOurStandardInputToUsWhenNothingIsCaptured) {
  // A setup program that reads its input must not swallow the requests
  // waiting on ours; what it prints still goes to our standard output.
  StandardStreamsForTest streams("{\"command\":\"launch\"}\n");
  // The spec is filled in by hand because run_probe would force both capturing and the null input,
  // and this test needs them left off.
  ProcessSpec spec;
  spec.program = probe;
  spec.arguments = {"stdin"};
  spec.creation_flags = create_no_window;
  const auto result = run_process(spec);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(streams.output(), "eof after 0");
  // The pending request is still there in full, so the child took none of it.
  EXPECT_EQ(streams.input_left(), "{\"command\":\"launch\"}\n");
}

TEST(RunProcess, ReportsTheExitCode) {
  // 1000 does not fit in eight bits and would come back as 232 if the code were cut to one byte.
  for (const int code : {0, 2, 255, 1000}) {
    EXPECT_EQ(run_probe({"exit", std::to_string(code)}).exit_code, code);
  }
}

TEST(RunProcess, StartFailuresGiveTheSystemErrorText) {
  test::ScratchFolder scratch;
  // A full path to a missing file gives the system's own error, while a bare name that the search
  // cannot find gives the fixed program_not_found text.
  const struct {
    std::string program;
    std::string error;
  } cases[] = {
      {scratch.file("missing.exe"), system_error_text(ERROR_FILE_NOT_FOUND)},
      {"quellmar-no-such-tool", std::string(program_not_found)},
  };
  for (const auto& c : cases) {
    ProcessSpec spec;
    spec.program = c.program;
    const auto result = run_process(spec);
    ASSERT_FALSE(result) << c.program;
    EXPECT_EQ(result.error(), c.error);
  }
  // This file exists but cannot be run, so the start fails later than for a missing file. Only the
  // form of the message is checked, not the error number.
  ASSERT_TRUE(write_file(scratch.file("not-a-program.exe"), "text, not a program"));
  ProcessSpec spec;
  spec.program = scratch.file("not-a-program.exe");
  const auto result = run_process(spec);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find(" (os error "), std::string::npos) << result.error();
}

TEST(ResolveProgram, TakesRegFromTheSystemFolderOnly) {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(win32::resolve_program(L"reg"), std::wstring(system) + L"\\reg.exe");

  // A reg.exe planted in the current folder is never the one started.
  test::ScratchFolder scratch;
  // The planted file is a copy of the probe, which does not know the mode query and would exit
  // with 64. That tells it apart from the real reg.
  ASSERT_TRUE(::CopyFileW(text::to_wide(probe).c_str(),
                          text::to_wide(scratch.file("reg.exe")).c_str(), FALSE));
  wchar_t saved[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  ::SetCurrentDirectoryW(text::to_wide(scratch.path()).c_str());
  ProcessSpec spec;
  spec.program = "reg";
  // The key does not exist, so the real reg must answer with a failure code, as the last check
  // expects.
  spec.arguments = {"query", "HKCU\\Software\\QuellmarNoSuchKey"};
  spec.capture_output = true;
  spec.null_stdin = true;
  // The result is asserted only after the current folder is put back. That folder belongs to the
  // whole process, a failed ASSERT would return early, and Windows will not delete a folder that
  // is still current.
  const auto result = run_process(spec);
  ::SetCurrentDirectoryW(saved);
  ASSERT_TRUE(result) << result.error();
  EXPECT_NE(result->exit_code, 64);  // the probe's answer to unknown modes
  EXPECT_NE(result->exit_code, 0);
}

TEST(ResolveProgram, LooksForOtherBareNamesOnPathOnly) {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  const auto cmd = win32::resolve_program(L"cmd");
  ASSERT_TRUE(cmd);
  // Compared without regard to case, since PATH may spell the system folder differently from
  // GetSystemDirectoryW.
  EXPECT_EQ(_wcsicmp(cmd->c_str(), (std::wstring(system) + L"\\cmd.exe").c_str()), 0);
  EXPECT_EQ(win32::resolve_program(L"quellmar-no-such-tool"),
            std::unexpected(std::string(program_not_found)));
  // A name that already has a folder comes back unchanged, without a search on PATH.
  EXPECT_EQ(win32::resolve_program(L"C:\\x\\tool.exe"), std::wstring(L"C:\\x\\tool.exe"));
}

TEST(StartDetached, StartsInTheWorkingFolderAndReturnsAtOnce) {
  test::ScratchFolder scratch;
  // The launcher learns where to write from an environment variable it inherits. It can be cleared
  // right after the start, because the child has its own copy by then.
  const std::string record = scratch.file("launcher-record.txt");
  ::SetEnvironmentVariableW(L"QUELLMAR_TEST_LAUNCHER_RECORD", text::to_wide(record).c_str());
  ProcessSpec spec;
  spec.program = test::windows_path(QUELLMAR_TEST_LAUNCHER_PATH);
  spec.working_directory = scratch.path();
  const auto started = start_detached(spec);
  ::SetEnvironmentVariableW(L"QUELLMAR_TEST_LAUNCHER_RECORD", nullptr);
  ASSERT_TRUE(started) << started.error();

  std::expected<std::string, std::string> content;
  // The start does not wait for the child, so the record is polled, for up to 100 times 100 ms,
  // about ten seconds.
  for (int i = 0; i < 100; ++i) {
    content = read_file(record);
    if (content) break;
    ::Sleep(100);
  }
  ASSERT_TRUE(content) << content.error();
  // The record's first line is the launcher's working folder and the second its process id.
  const std::string folder = content->substr(0, content->find('\n'));
  EXPECT_EQ(_stricmp(folder.c_str(), scratch.path().c_str()), 0) << *content;
  // The launcher sleeps; end it so the scratch folder can go.
  const DWORD pid = static_cast<DWORD>(std::stoul(content->substr(content->find('\n') + 1)));
  // OpenProcess gives null if the launcher has already ended, and then there is nothing to stop.
  // Termination is not immediate, so the wait lets the process release its working folder first.
  if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
    ::TerminateProcess(process, 0);
    ::WaitForSingleObject(process, 5000);
    ::CloseHandle(process);
  }
}

TEST(StartDetached, GivesTheProgramTheNullDeviceAsInput) {
  StandardStreamsForTest streams("request\n");
  ProcessSpec spec;
  spec.program = probe;
  // Unlike in run_probe, null_stdin is not set: start_detached must supply the empty input by
  // itself.
  spec.arguments = {"stdin"};
  const auto started = start_detached(spec);
  ASSERT_TRUE(started) << started.error();
  // Reading to the end also waits for the detached child to close its output, so no polling is
  // needed here.
  EXPECT_EQ(streams.output(), "eof after 0");
  EXPECT_EQ(streams.input_left(), "request\n");
}

TEST(StartDetached, MissingProgramGivesTheSystemText) {
  test::ScratchFolder scratch;
  ProcessSpec spec;
  spec.program = scratch.file("quellmar-launcher.exe");
  // The working folder exists, so the missing program is the only cause of the failure.
  spec.working_directory = scratch.path();
  const auto started = start_detached(spec);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), system_error_text(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace quellmar::platform
