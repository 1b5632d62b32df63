// Reading a call's arguments: the value, or one refusal naming the command,
// the key (or the member at fault) and what it must be.
#include "protocol/arguments.hpp"

#include <gtest/gtest.h>

namespace quellmar::protocol {
namespace {

Call call_with(const char* name, const char* args) {
  return Call{1, name, nlohmann::json::parse(args)};
}

TEST(Arguments, AStringArgumentIsHandedOnAsSent) {
  EXPECT_EQ(string_arg(call_with("launch", R"({"dir":" C:\\Q\\ "})"), "dir"), " C:\\Q\\ ");
  EXPECT_EQ(*string_arg(call_with("event.emit", R"({"event":"install-progress"})"), "event"),
            "install-progress");
  for (const char* args : {R"({"dir":7})", R"({})", R"({"dir":null})", R"({"dir":["C:\\"]})"}) {
    EXPECT_EQ(string_arg(call_with("launch", args), "dir").error(),
              "invalid args for launch: `dir` must be a string")
        << args;
  }
}

TEST(Arguments, AnOptionalStringMayBeAbsentOrNullButNothingElse) {
  EXPECT_EQ(optional_string_arg(call_with("dialog.open", "{}"), "defaultPath"), std::nullopt);
  EXPECT_EQ(optional_string_arg(call_with("dialog.open", R"({"defaultPath":null})"), "defaultPath"),
            std::nullopt);
  EXPECT_EQ(
      optional_string_arg(call_with("dialog.open", R"({"defaultPath":"C:\\J"})"), "defaultPath"),
      "C:\\J");
  for (const char* args : {R"({"defaultPath":7})", R"({"defaultPath":["C:\\"]})"}) {
    EXPECT_EQ(optional_string_arg(call_with("dialog.open", args), "defaultPath").error(),
              "invalid args for dialog.open: `defaultPath` must be a string")
        << args;
  }
}

TEST(Arguments, OptionsAreDecodedIgnoringUnknownMembers) {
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

TEST(Arguments, OptionsWithAMissingOrMistypedMemberAreRefused) {
  const std::string prefix = "invalid args for install: ";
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
    ASSERT_FALSE(options) << c.args;
    EXPECT_EQ(options.error(), prefix + c.message);
  }
}

}  // namespace
}  // namespace quellmar::protocol
