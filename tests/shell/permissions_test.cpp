// Admission of page calls: the origin and window check, and the grant list.
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

namespace quellmar::shell {
namespace {

const Permissions permissions{"main", "quellmar://localhost", {"window.minimize", "dialog.open"}};

TEST(Permissions, CallsAreAdmittedOnlyFromTheProgramsOwnOriginAndWindow) {
  struct Case {
    const char* window;
    const char* uri;
    bool admitted;
  };
  const Case cases[] = {
      {"main", "quellmar://localhost/index.html", true},
      {"main", "quellmar://localhost/index.html?x#y", true},
      {"main", "quellmar://localhost", true},
      {"main", "quellmar://localhost.evil/index.html", false},
      {"main", "quellmar://localhost:80/index.html", false},
      {"main", "https://localhost/index.html", false},
      {"main", "about:blank", false},
      {"main", "", false},
      {"other", "quellmar://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    const auto result = admit_caller(permissions, c.window, c.uri, "get_context");
    EXPECT_EQ(result.has_value(), c.admitted) << c.window << " " << c.uri;
  }
  EXPECT_EQ(admit_caller(permissions, "main", "https://evil.example/x", "install").error(),
            "not allowed from https://evil.example: install");
}

TEST(Permissions, OnlyGrantedShellOperationsAreAdmitted) {
  EXPECT_TRUE(admit_shell_operation(permissions, "window.minimize"));
  EXPECT_TRUE(admit_shell_operation(permissions, "dialog.open"));
  EXPECT_EQ(admit_shell_operation(permissions, "window.set_size").error(),
            "not allowed: window.set_size");
  // Known to the shell but not granted to this page.
  EXPECT_EQ(admit_shell_operation(permissions, "window.close").error(),
            "not allowed: window.close");
}

TEST(Permissions, ANameThatIsNoShellOperationIsAnUnknownCommand) {
  EXPECT_EQ(admit_shell_operation(permissions, "Install").error(), "unknown command: Install");
  EXPECT_EQ(admit_shell_operation(permissions, "").error(), "unknown command: ");
}

TEST(Permissions, AGrantOfAnOperationTheShellLacksAdmitsNothing) {
  const Permissions odd{"main", "quellmar://localhost", {"fs.read"}};
  EXPECT_EQ(admit_shell_operation(odd, "fs.read").error(), "not allowed: fs.read");
}

}  // namespace
}  // namespace quellmar::shell
