// The JSON form of the records: member order, nulls, integer byte counts.
#include "commands/records_json.hpp"

#include <gtest/gtest.h>

namespace quellmar::commands {
namespace {

// The arguments are parsed with exceptions on, so a typing error in a test's JSON fails loudly
// instead of passing as a refusal.
protocol::Call call_with(const char* name, const char* args) {
  return protocol::Call{1, name, nlohmann::json::parse(args)};
}

TEST(RecordsJson, WritesTheContextInDeclarationOrderWithNulls) {
  // The path holds one backslash, which JSON writes as two. The raw literal below shows the output
  // exactly as written.
  EXPECT_EQ(to_json(install::InstallContext{"C:\\Quellmar", std::nullopt, std::nullopt}).dump(),
            R"({"defaultDir":"C:\\Quellmar","installed":null,"latestVersion":null})");
  EXPECT_EQ(
      to_json(install::InstallContext{"d", install::InstalledLauncher{"1.4.0", "C:\\Q"}, "2.0.0"})
          .dump(),
      R"({"defaultDir":"d","installed":{"version":"1.4.0","location":"C:\\Q"},)"
      R"("latestVersion":"2.0.0"})");
}

TEST(RecordsJson, WritesProgressWithThePhaseFirstAndCountsOnlyWhileDownloading) {
  using Phase = install::InstallProgress::Phase;
  // The count 18446744073709551615 is the largest 64-bit unsigned value. It would not survive a
  // detour through a double, so it proves that counts stay integers. The verifying case sets
  // counts of 5 and 9 to show that they are left out.
  const struct {
    install::InstallProgress progress;
    const char* text;
  } cases[] = {
      {{Phase::downloading, 0, std::nullopt},
       R"({"phase":"downloading","doneBytes":0,"totalBytes":null})"},
      {{Phase::downloading, 18446744073709551615u, 18446744073709551615u},
       R"({"phase":"downloading","doneBytes":18446744073709551615,"totalBytes":18446744073709551615})"},
      {{Phase::verifying, 5, 9}, R"({"phase":"verifying"})"},
      {{Phase::installing, 0, std::nullopt}, R"({"phase":"installing"})"},
      {{Phase::finishing, 0, std::nullopt}, R"({"phase":"finishing"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.progress).dump(), c.text);
}

TEST(RecordsJson, OptionsAreDecodedIgnoringUnknownMembers) {
  // Unknown members appear both inside the options and beside them, and neither place may cause a
  // refusal.
  auto options = options_arg(
      call_with("install",
                R"({"options":{"dir":" C:\\J ","desktopShortcut":false,"startMenuShortcut":true,
                     "checkUpdates":false,"theme":"dark"},"other":1})"),
      "options");
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->dir, " C:\\J ");  // handed on untrimmed
  EXPECT_FALSE(options->desktop_shortcut);
  EXPECT_TRUE(options->start_menu_shortcut);
  EXPECT_FALSE(options->check_updates);
}

TEST(RecordsJson, OptionsWithAMissingOrMistypedMemberAreRefused) {
  const std::string prefix = "invalid args for install: ";
  // Neither 1 nor "true" is converted to a boolean. In the last case two members are wrong, a
  // missing `dir` and a numeric `desktopShortcut`, and the message names `dir`: members are
  // checked in a fixed order and the first failure is the one reported.
  const struct {
    const char* args;
    std::string message;
  } cases[] = {
      {R"({})", "`options` must be an object"},
      {R"({"options":null})", "`options` must be an object"},
      {R"({"options":[]})", "`options` must be an object"},
      {R"({"options":{"dir":"C:\\J","desktopShortcut":true,"startMenuShortcut":true}})",
       "`options.checkUpdates` must be a boolean"},
      {R"({"options":{"dir":null,"desktopShortcut":true,"startMenuShortcut":true,"checkUpdates":true}})",
       "`options.dir` must be a string"},
      {R"({"options":{"dir":"C:\\J","desktopShortcut":1,"startMenuShortcut":true,"checkUpdates":true}})",
       "`options.desktopShortcut` must be a boolean"},
      {R"({"options":{"dir":"C:\\J","desktopShortcut":"true","startMenuShortcut":true,"checkUpdates":true}})",
       "`options.desktopShortcut` must be a boolean"},
      {R"({"options":{"desktopShortcut":1}})", "`options.dir` must be a string"},
  };
  for (const auto& c : cases) {
    auto options = options_arg(call_with("install", c.args), "options");
    // Stops here on unexpected success, because error() may only be read when there is no value.
    ASSERT_FALSE(options) << c.args;
    EXPECT_EQ(options.error(), prefix + c.message);
  }
}

}  // namespace
}  // namespace quellmar::commands
