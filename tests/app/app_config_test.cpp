// The compiled-in application configuration, and the checks that stop a
// wrong setting from opening a wrong window.
#include "app/app_config.hpp"

#include <gtest/gtest.h>

#include "app/application.hpp"
#include "build_config.hpp"
#include "shell/content_policy.hpp"

namespace quellmar::app {
namespace {

// Checks the compiled-in settings from two sides. The first two tests build the real context with
// build_application_context and compare its identity, window, policy and grants with fixed values.
// The last two hand JSON text straight to the parsers, to show that bad settings are refused, in
// places with the exact message. Results are tested for success before their value or error is
// read.
TEST(AppConfig, TheBuiltContextDescribesTheInstallerWindow) {
  const auto context = build_application_context();
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->identity.product_name, "Instalador Quellmar");
  EXPECT_EQ(context->identity.identifier, "quellmar.installer");
  EXPECT_EQ(context->identity.version, build::version);
  const auto& window = context->window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Instalar Quellmar");
  EXPECT_EQ(window.content, "/index.html");
  EXPECT_EQ(window.width, 1120);
  EXPECT_EQ(window.height, 640);
  EXPECT_FALSE(window.resizable);
  EXPECT_FALSE(window.maximizable);
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.minimizable && window.closable && window.centered && window.visible &&
              window.focused);
  // The header is compared as one string, so a change in the order of the directives or of their
  // sources fails here as well as a changed value.
  EXPECT_EQ(shell::policy_header(context->policy),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; connect-src 'none'");
}

TEST(AppConfig, ThePageMayUseExactlyTheGrantedWindowOperations) {
  const auto context = build_application_context();
  ASSERT_TRUE(context);
  const auto& granted = context->permissions.granted;
  for (const char* allowed : {"window.minimize", "window.close", "window.start_dragging",
                              "dialog.open", "event.listen"}) {
    EXPECT_NE(std::ranges::find(granted, allowed), granted.end()) << allowed;
  }
  for (const char* refused : {"window.set_size", "window.set_title", "window.show"}) {
    EXPECT_EQ(std::ranges::find(granted, refused), granted.end()) << refused;
  }
}

TEST(AppConfig, WindowSettingsOfTheWrongTypeOrShapeAreRefused) {
  const char* good = R"({"label":"main","content":"/index.html","title":"t","width":10,
    "height":10,"centered":true,"resizable":false,"maximizable":false,"minimizable":true,
    "closable":true,"decorations":false,"visible":true,"focused":true})";
  // The unspoilt text must parse first. Otherwise a refusal in the loop below could come from this
  // text and not from the setting a case replaces.
  ASSERT_TRUE(parse_window(good));
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  };
  // Each case spoils one setting and leaves the rest valid. Width "10" fails on its type, while 0
  // has the right type and fails on its range. The label case removes its trailing comma too, so
  // the text stays valid JSON and the missing setting is what gets reported.
  const Case cases[] = {
      {R"("width":10)", R"("width":"10")",
       "window: setting `width` is missing or of the wrong type"},
      {R"("width":10)", R"("width":0)", "window: the size must be positive"},
      {R"("resizable":false)", R"("resizable":0)",
       "window: setting `resizable` is missing or of the wrong type"},
      {R"("content":"/index.html")", R"("content":"index.html")",
       "window: `content` must be an absolute asset path"},
      {R"("maximizable":false)", R"("maximizable":true)",
       "window: a window that cannot be resized cannot be maximizable"},
      {R"("label":"main",)", "", "window: setting `label` is missing or of the wrong type"},
  };
  for (const auto& c : cases) {
    std::string text = good;
    // A `from` that is not in the text makes find return npos and replace throw, so a case that no
    // longer matches fails instead of testing the good text.
    text.replace(text.find(c.from), std::string(c.from).size(), c.to);
    const auto parsed = parse_window(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), c.message);
  }
  EXPECT_FALSE(parse_window("[]"));
}

TEST(AppConfig, PoliciesAndPermissionsThatCouldMisleadTheShellAreRefused) {
  EXPECT_FALSE(parse_content_policy(R"({"directives":[]})"));
  // Directives are joined with "; " in the header, so this single source would otherwise add a
  // second directive, script-src *, to the policy.
  EXPECT_FALSE(parse_content_policy(R"({"directives":[["img-src",["'self'; script-src *"]]]})"));
  EXPECT_FALSE(parse_content_policy(R"({"directives":[["img-src",[]]]})"));
  EXPECT_TRUE(parse_content_policy(R"({"directives":[["img-src",["'self'","data:"]]]})"));

  EXPECT_TRUE(parse_permissions(R"({"window":"main","origin":"o","granted":["window.close"]})"));
  EXPECT_EQ(parse_permissions(R"({"window":"main","origin":"o","granted":["fs.write"]})").error(),
            "permissions: unknown operation \"fs.write\"");
  EXPECT_FALSE(parse_permissions(R"({"window":"main","granted":[]})"));
}

}  // namespace
}  // namespace quellmar::app
