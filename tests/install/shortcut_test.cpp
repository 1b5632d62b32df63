// Shortcut creation through the stand-in powershell, which writes a
// freedesktop entry in place of Quellmar.lnk.
#include "install/shortcut.hpp"

#include <gtest/gtest.h>

#include "support/test_environment.hpp"

namespace quellmar::install {
namespace {

using test::TestEnvironment;

TEST(CreateShortcut, PutsTheDesktopAndStartMenuEntriesInTheirFolders) {
  TestEnvironment environment;
  const std::string target = "/opt/Quellmar/quellmar-launcher.exe";
  ASSERT_TRUE(create_shortcut(ShortcutPlace::desktop, target));
  // Comparing the whole listing catches a stray extra file as well as a wrong name, and the next
  // check shows that the desktop call left the start menu folder empty.
  EXPECT_EQ(test::list_folder(environment.desktop()), std::vector<std::string>{"Quellmar.desktop"});
  EXPECT_TRUE(test::list_folder(environment.programs()).empty());
  ASSERT_TRUE(create_shortcut(ShortcutPlace::start_menu, target));
  // Path is the target without its last component, so /opt/Quellmar/quellmar-launcher.exe gives
  // /opt/Quellmar.
  EXPECT_EQ(test::read_whole_file(environment.programs() + "/Quellmar.desktop"),
            "[Desktop Entry]\nType=Application\nName=Quellmar\n"
            "Exec=\"/opt/Quellmar/quellmar-launcher.exe\"\nPath=/opt/Quellmar\n");
}

TEST(CreateShortcut, KeepsSpacesApostrophesAndDollarsOfTheTarget) {
  TestEnvironment environment;
  // A space, an apostrophe and a dollar each mean something to a shell or in a PowerShell string,
  // so one lost quoting step on the way would change the path.
  const std::string target = "/home/o'neil/Meus $HOME Jogos/quellmar-launcher.exe";
  ASSERT_TRUE(create_shortcut(ShortcutPlace::desktop, target));
  const std::string entry = test::read_whole_file(environment.desktop() + "/Quellmar.desktop");
  // The dollar is escaped inside the quotes, and that escape's backslash is
  // escaped again as a string value.
  EXPECT_NE(entry.find("Exec=\"/home/o'neil/Meus \\\\$HOME Jogos/quellmar-launcher.exe\"\n"),
            std::string::npos)
      << entry;
  // Path is written without quotes, so the dollar stays bare here, unlike in Exec.
  EXPECT_NE(entry.find("Path=/home/o'neil/Meus $HOME Jogos\n"), std::string::npos) << entry;
}

TEST(CreateShortcut, ReplacesTheTargetOfAnExistingEntryAndKeepsTheRest) {
  TestEnvironment environment;
  // Name and Icon must survive in their order while Exec and Path change. Comparing the whole file
  // also shows that the new values take the old lines' places instead of being added as
  // duplicates.
  test::write_whole_file(environment.desktop() + "/Quellmar.desktop",
                         "[Desktop Entry]\nName=Quellmar\nIcon=quellmar\nExec=/old/x\nPath=/old\n");
  ASSERT_TRUE(create_shortcut(ShortcutPlace::desktop, "/new/quellmar-launcher.exe"));
  EXPECT_EQ(test::read_whole_file(environment.desktop() + "/Quellmar.desktop"),
            "[Desktop Entry]\nName=Quellmar\nIcon=quellmar\n"
            "Exec=\"/new/quellmar-launcher.exe\"\nPath=/new\n");
}

TEST(CreateShortcut, PassesTheStartFailureOnWhenPowershellIsMissing) {
  TestEnvironment environment;
  // With the root folder as the entire PATH, the lookup finds no powershell, and the start itself
  // fails.
  environment.set("PATH", environment.root());
  auto made = create_shortcut(ShortcutPlace::desktop, "/opt/Quellmar/quellmar-launcher.exe");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "program not found");
}

TEST(CreateShortcut, ReportsAFailingScript) {
  TestEnvironment environment;
  // Here the tool starts and ends with code 1, so the error is the module's own Portuguese text
  // and not the start failure of the test above.
  environment.replace_tool("powershell", "exit 1");
  auto made = create_shortcut(ShortcutPlace::start_menu, "/opt/Quellmar/quellmar-launcher.exe");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "não foi possível criar o atalho");
}

}  // namespace
}  // namespace quellmar::install
