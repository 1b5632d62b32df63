// The application context built from the compiled-in description, and the
// rule that the page can be granted only the shell's own operations. The
// description's settings are checked when the program is built
// (config_checks.cmake runs those checks against spoilt settings).
#include "app/application_context.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "build_config.hpp"
#include "shell/content_policy.hpp"

namespace quellmar::app {
namespace {

using namespace std::string_view_literals;

TEST(AppConfig, TheBuiltContextDescribesTheInstallerWindow) {
  const auto context = build_application_context();
  EXPECT_EQ(context.identity.product_name, "Instalador Quellmar");
  EXPECT_EQ(context.identity.identifier, "quellmar.installer");
  EXPECT_EQ(context.identity.version, build::version);
  const auto& window = context.window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Instalar Quellmar");
  EXPECT_EQ(window.content, "/index.html");
  EXPECT_EQ(window.width, 1120);
  EXPECT_EQ(window.height, 640);
  EXPECT_FALSE(window.resizable);
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.minimizable && window.closable && window.centered && window.visible &&
              window.focused);
  EXPECT_EQ(shell::policy_header(context.policy),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; connect-src 'none'");
  // The grants hold for this window and the page's own origin only.
  EXPECT_EQ(context.permissions.window, "main");
  EXPECT_EQ(context.permissions.origin, "quellmar://localhost");
}

TEST(AppConfig, ThePageMayUseExactlyTheGrantedWindowOperations) {
  const auto context = build_application_context();
  const auto& granted = context.permissions.granted;
  for (const char* allowed : {"window.minimize", "window.close", "window.start_dragging",
                              "dialog.open", "event.listen"}) {
    EXPECT_NE(std::ranges::find(granted, allowed), granted.end()) << allowed;
  }
  for (const char* refused : {"window.set_size", "window.set_title", "window.show"}) {
    EXPECT_EQ(std::ranges::find(granted, refused), granted.end()) << refused;
  }
}

TEST(AppConfig, OnlyTheShellsOwnOperationsCanBeGranted) {
  // The build applies this rule to config/permissions.json at compile time.
  constexpr std::array own{"window.close"sv, "dialog.open"sv};
  constexpr std::array foreign{"window.close"sv, "fs.write"sv};
  static_assert(grants_only_shell_operations(own));
  static_assert(!grants_only_shell_operations(foreign));

  const struct {
    std::string_view name;
    bool granted;
  } cases[] = {
      {"window.start_dragging", true}, {"app.shell_version", true},
      {"window.set_size", false},      {"fs.write", false},
      {"window.close ", false},        {"", false},
  };
  for (const auto& c : cases) {
    const std::array one{c.name};
    EXPECT_EQ(grants_only_shell_operations(one), c.granted) << c.name;
  }
}

}  // namespace
}  // namespace quellmar::app
