// The silent setup run with the test setup program and its misbehaviours.
#include "install/setup_run.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files.hpp"
#include "platform/system.hpp"
#include "support/test_environment.hpp"

namespace quellmar::install {
namespace {

using test::TestEnvironment;

// The folder goes in without quotes, so nothing marks where it ends; that is why /D= has to come
// last. Spaces and quotes in it are passed on unescaped, as the second case shows.
TEST(SetupCommandLine, QuotesTheProgramAndAppendsTheFolderRaw) {
  EXPECT_EQ(setup_command_line("C:\\Temp\\quellmar-setup-1.4.0.exe", "C:\\Meus Jogos\\Quellmar"),
            "\"C:\\Temp\\quellmar-setup-1.4.0.exe\" /S /NS /D=C:\\Meus Jogos\\Quellmar");
  EXPECT_EQ(setup_command_line("s.exe", "C:\\a \"b\""), "\"s.exe\" /S /NS /D=C:\\a \"b\"");
}

// The order of the members matters: `folder` is built from `environment`, and `launcher` from
// `folder`. The space in the folder's name makes the tests that install there cover it as well.
struct SetupRun : ::testing::Test {
  TestEnvironment environment;
  std::string folder = environment.root() + "/Meus Jogos/Quellmar";
  std::string launcher = folder + "/quellmar-launcher.exe";

  // Runs the file at `path`, held as a verified one is, under `name`.
  static std::expected<void, std::string> run_held(const std::string& path,
                                                   const std::string& target,
                                                   const std::string& name) {
    // The "not held: " prefix keeps a failure to open the file apart from the errors of run_setup,
    // which the tests compare word for word. Mind the order: run_setup takes the name before the
    // target, run_held the target before the name, and as both are strings a swap would compile.
    auto held = platform::HeldFile::open(path);
    if (!held) return std::unexpected("not held: " + held.error());
    return run_setup(*held, name, target);
  }
  static std::expected<void, std::string> run_held(const std::string& path,
                                                   const std::string& target) {
    return run_held(path, target, path);
  }
};

// The record holds one argument per line, so a folder split at its space would show up as an extra
// line.
TEST_F(SetupRun, InstallsTheLauncherWithTheThreeArguments) {
  const std::string record = environment.root() + "/args";
  environment.set("QUELLMAR_TEST_SETUP_RECORD", record);
  ASSERT_TRUE(run_held(QUELLMAR_TEST_SETUP_PATH, folder));
  EXPECT_EQ(test::read_whole_file(record), "/S\n/NS\n/D=" + folder + "\n");
  EXPECT_EQ(platform::file_kind(launcher), platform::FileKind::regular);
}

TEST_F(SetupRun, CallsAnInstallationUnfinishedUnlessExitZeroAndLauncherFile) {
  for (const char* mode : {"exit2", "elsewhere", "directory"}) {
    // Holds the mode for one pass. The target lies under the outer environment instead, because
    // the launcher that exit2 installs is looked up after the loop.
    TestEnvironment scope;
    scope.set("QUELLMAR_TEST_SETUP_MODE", mode);
    const std::string target = environment.root() + "/" + mode;
    auto outcome = run_held(QUELLMAR_TEST_SETUP_PATH, target);
    ASSERT_FALSE(outcome) << mode;
    EXPECT_EQ(outcome.error(), "a instalação não foi concluída") << mode;
  }
  // exit2 did install the launcher: the exit code alone decides.
  EXPECT_EQ(platform::file_kind(environment.root() + "/exit2/quellmar-launcher.exe"),
            platform::FileKind::regular);
}

// The file can be opened and held, but it gets no execute permission, so the start fails with
// EACCES before its content matters.
TEST_F(SetupRun, ReportsASetupProgramThatCannotStart) {
  const std::string not_a_program = environment.root() + "/setup.exe";
  test::write_whole_file(not_a_program, "MZ but not really");
  const auto outcome = run_held(not_a_program, folder);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "não foi possível iniciar a instalação: " + platform::system_error_text(EACCES));
}

TEST_F(SetupRun, RunsTheHeldFileWhateverItsNameLeadsToByThen) {
  const std::string record = environment.root() + "/args";
  environment.set("QUELLMAR_TEST_SETUP_RECORD", record);
  const std::string impostor_ran = environment.root() + "/impostor-ran";
  const std::string impostor = environment.root() + "/impostor.exe";
  // The first pass removes the name and the second gives it to another program, so the setup file
  // is written anew each time.
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another program in its place" : "its name removed");
    const std::string setup = environment.root() + "/quellmar-setup-1.4.0.exe";
    test::write_whole_file(setup, test::read_whole_file(QUELLMAR_TEST_SETUP_PATH));
    ASSERT_EQ(::chmod(setup.c_str(), 0700), 0);
    auto held = platform::HeldFile::open(setup);
    ASSERT_TRUE(held) << held.error();
    if (replaced) {
      test::write_whole_file(impostor, "#!/bin/sh\ntouch " + impostor_ran + "\n");
      ASSERT_EQ(::chmod(impostor.c_str(), 0700), 0);
      // The rename moves the name to another file and leaves the held one untouched. Writing over
      // the setup file in place would change the held file itself.
      ASSERT_EQ(::rename(impostor.c_str(), setup.c_str()), 0);
    } else {
      ASSERT_EQ(::unlink(setup.c_str()), 0);
    }
    EXPECT_TRUE(run_setup(*held, setup, folder));
    // The record is deleted at the end of each pass; otherwise the first pass's record could
    // satisfy this check in the second.
    EXPECT_EQ(test::read_whole_file(record), "/S\n/NS\n/D=" + folder + "\n");
    EXPECT_FALSE(test::file_exists(impostor_ran));
    (void)::unlink(record.c_str());
  }
}

// For a script the kernel starts /bin/sh with a path, which the shell opens, and this script then
// reads "$0" once more. The held file must therefore still be readable through that path inside
// the child process.
TEST_F(SetupRun, ASetupProgramThatIsAScriptRunsAndCanReadItself) {
  // As the demo setup program does: it finds its payload in its own file.
  const std::string setup = environment.root() + "/quellmar-setup-1.4.0.exe";
  // `${3#/D=}` strips the prefix from the third argument, leaving the folder. `tail` copies the
  // script's last line, `payload`, into the launcher file, and `exit 0` stops the shell before it
  // would run that line as a command.
  test::write_whole_file(setup,
                         "#!/bin/sh\nset -eu\nfolder=${3#/D=}\nmkdir -p \"$folder\"\n"
                         "tail -n 1 \"$0\" > \"$folder/quellmar-launcher.exe\"\nexit 0\n"
                         "payload\n");
  ASSERT_EQ(::chmod(setup.c_str(), 0700), 0);
  const auto outcome = run_held(setup, folder);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(test::read_whole_file(launcher), "payload\n");
}

TEST_F(SetupRun, StartsOnlyTheFileAtTheFullPathNeverOneFoundOnThePath) {
  // A setup program of the same name on the search path, as a bare setup
  // file name would find it.
  const std::string record = environment.root() + "/args";
  environment.set("QUELLMAR_TEST_SETUP_RECORD", record);
  // The decoy passes its arguments to the working setup program, so starting it would leave both a
  // record and a launcher.
  environment.replace_tool("quellmar-setup-1.4.0.exe",
                           "exec \"" + std::string(QUELLMAR_TEST_SETUP_PATH) + "\" \"$@\"");
  // The held file is a working setup program; the bare name alone gets the run refused.
  const auto outcome = run_held(QUELLMAR_TEST_SETUP_PATH, folder, "quellmar-setup-1.4.0.exe");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "não foi possível iniciar a instalação: the setup program is not given by its full "
            "path: quellmar-setup-1.4.0.exe");
  EXPECT_FALSE(test::file_exists(record));
  EXPECT_FALSE(test::file_exists(launcher));
}

}  // namespace
}  // namespace quellmar::install
