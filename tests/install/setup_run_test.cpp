// The silent setup run with the test setup program and its misbehaviours.
#include "install/setup_run.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files.hpp"
#include "platform/system.hpp"
#include "support/test_environment.hpp"

namespace quellmar::install {
namespace {

using test::TestEnvironment;

TEST(SetupCommandLine, QuotesTheProgramAndAppendsTheFolderRaw) {
  EXPECT_EQ(setup_command_line("C:\\Temp\\quellmar-setup-1.4.0.exe", "C:\\Meus Jogos\\Quellmar"),
            "\"C:\\Temp\\quellmar-setup-1.4.0.exe\" /S /NS /D=C:\\Meus Jogos\\Quellmar");
  EXPECT_EQ(setup_command_line("s.exe", "C:\\a \"b\""), "\"s.exe\" /S /NS /D=C:\\a \"b\"");
}

struct SetupRun : ::testing::Test {
  TestEnvironment environment;
  std::string folder = environment.root() + "/Meus Jogos/Quellmar";
  std::string launcher = folder + "/quellmar-launcher.exe";
};

TEST_F(SetupRun, InstallsTheLauncherWithTheThreeArguments) {
  const std::string record = environment.root() + "/args";
  environment.set("QUELLMAR_TEST_SETUP_RECORD", record);
  ASSERT_TRUE(run_setup(QUELLMAR_TEST_SETUP_PATH, folder));
  EXPECT_EQ(test::read_whole_file(record), "/S\n/NS\n/D=" + folder + "\n");
  EXPECT_EQ(platform::file_kind(launcher), platform::FileKind::regular);
}

TEST_F(SetupRun, CallsAnInstallationUnfinishedUnlessExitZeroAndLauncherFile) {
  for (const char* mode : {"exit2", "elsewhere", "directory"}) {
    TestEnvironment scope;
    scope.set("QUELLMAR_TEST_SETUP_MODE", mode);
    const std::string target = environment.root() + "/" + mode;
    auto outcome = run_setup(QUELLMAR_TEST_SETUP_PATH, target);
    ASSERT_FALSE(outcome) << mode;
    EXPECT_EQ(outcome.error(), "a instalação não foi concluída") << mode;
  }
  // exit2 did install the launcher: the exit code alone decides.
  EXPECT_EQ(platform::file_kind(environment.root() + "/exit2/quellmar-launcher.exe"),
            platform::FileKind::regular);
}

TEST_F(SetupRun, ReportsASetupProgramThatCannotStart) {
  const std::string not_a_program = environment.root() + "/setup.exe";
  test::write_whole_file(not_a_program, "MZ but not really");
  auto outcome = run_setup(not_a_program, folder);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "não foi possível iniciar a instalação: " + platform::system_error_text(EACCES));

  outcome = run_setup(environment.root() + "/missing.exe", folder);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "não foi possível iniciar a instalação: " + platform::system_error_text(ENOENT));
}

TEST_F(SetupRun, StartsOnlyTheFileAtTheFullPathNeverOneFoundOnThePath) {
  // A setup program of the same name on the search path, as a bare setup
  // file name would find it.
  const std::string record = environment.root() + "/args";
  environment.set("QUELLMAR_TEST_SETUP_RECORD", record);
  environment.replace_tool("quellmar-setup-1.4.0.exe",
                           "exec \"" + std::string(QUELLMAR_TEST_SETUP_PATH) + "\" \"$@\"");
  const auto outcome = run_setup("quellmar-setup-1.4.0.exe", folder);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "não foi possível iniciar a instalação: the setup program is not given by its full "
            "path: quellmar-setup-1.4.0.exe");
  EXPECT_FALSE(test::file_exists(record));
  EXPECT_FALSE(test::file_exists(launcher));
}

}  // namespace
}  // namespace quellmar::install
