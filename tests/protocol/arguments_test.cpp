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

}  // namespace
}  // namespace quellmar::protocol
