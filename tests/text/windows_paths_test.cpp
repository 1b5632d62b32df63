// The Windows path rules, checked on every host.
#include "text/windows_paths.hpp"

#include <gtest/gtest.h>

namespace quellmar::text {
namespace {

// Runs is_absolute_path and join_path over tables of literal paths with their expected results. A
// prefix or a root alone is not enough: "C:" and "C:Jogos" lack the root, "\Jogos" lacks the
// prefix. A failing row prints its path in quotes, which keeps blank inputs visible, and the loop
// goes on to the next.
TEST(WindowsPaths, AbsoluteNeedsBothAPrefixAndARoot) {
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\Jogos\\Quellmar", true},
      {"C:/Jogos/Quellmar", true},
      {"c:\\", true},
      {"\\\\servidor\\pasta\\Quellmar", true},
      {"\\\\servidor\\pasta", true},
      {"\\\\?\\C:\\Jogos", true},
      {"\\\\.\\pipe\\x", true},
      {"", false},
      {"   ", false},
      {"Jogos", false},
      {"Jogos\\Quellmar", false},
      {"\\Jogos", false},
      {"/Jogos", false},
      {"C:Jogos", false},
      {"C:", false},
      {"1:\\Jogos", false},
      {" C:\\Jogos", false},  // trimming is the caller's job
      {"\\\\\\x", false},
      {"\\\\servidor", false},  // a server without a share names no folder
      {"\\\\servidor\\", false},
      {"\\\\servidor\\\\pasta", false},
      {"//servidor/pasta", true},
      {"//?/C:/Jogos", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::is_absolute_path(c.path), c.absolute) << '"' << c.path << '"';
  }
}

// A backslash is added only when the left side is neither empty nor already ends in either slash.
// "C:" with "x" must give "C:\x", since Windows reads "C:x" as relative to that drive's current
// folder.
TEST(WindowsPaths, JoinPlacesExactlyOneSeparator) {
  const struct {
    const char* left;
    const char* right;
    const char* joined;
  } cases[] = {
      {"C:\\Jogos", "quellmar-launcher.exe", "C:\\Jogos\\quellmar-launcher.exe"},
      {"C:\\Jogos\\", "quellmar-launcher.exe", "C:\\Jogos\\quellmar-launcher.exe"},
      {"C:/Jogos/", "x", "C:/Jogos/x"},
      {"", "Quellmar", "Quellmar"},
      {"C:", "x", "C:\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows::join_path(c.left, c.right), c.joined);
}

}  // namespace
}  // namespace quellmar::text
