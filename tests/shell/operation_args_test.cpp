// Decoding the folder dialog's arguments.
#include "shell/operation_args.hpp"

#include <gtest/gtest.h>

namespace quellmar::shell {
namespace {

// Feeds dialog_request calls built from JSON text and checks the default path it extracts or the
// error it returns. An absent or null defaultPath counts as not given and leaves the path empty,
// while a number or an array is refused with a message naming command and member.
protocol::Call call_with(const char* command, const char* args) {
  return protocol::Call{1, command, nlohmann::json::parse(args)};
}

TEST(OperationArgs, TheFolderDialogRequestTakesWhereToStartOrNothing) {
  const auto defaults = dialog_request(call_with("dialog.open", "{}"));
  ASSERT_TRUE(defaults) << defaults.error();
  EXPECT_EQ(defaults->default_path, "");

  const auto nulls = dialog_request(
      call_with("dialog.open", R"({"directory":null,"multiple":null,"defaultPath":null})"));
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(nulls->default_path, "");

  // Each doubled backslash is JSON's escape inside the raw string, so one backslash arrives in the
  // path.
  const auto page = dialog_request(call_with(
      "dialog.open",
      R"({"directory":true,"multiple":false,"defaultPath":"C:\\Users\\Ana\\AppData\\Local\\Quellmar"})"));
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->default_path, "C:\\Users\\Ana\\AppData\\Local\\Quellmar");
}

TEST(OperationArgs, MembersOfTheWrongTypeAreRefusedByName) {
  struct Case {
    const char* args;
    const char* error;
  };
  // An array is refused even though its one element is a string; it is not unwrapped.
  const Case cases[] = {
      {R"({"defaultPath":7})", "invalid args for dialog.open: `defaultPath` must be a string"},
      {R"({"defaultPath":["C:\\"]})",
       "invalid args for dialog.open: `defaultPath` must be a string"},
  };
  for (const auto& c : cases) {
    const auto request = dialog_request(call_with("dialog.open", c.args));
    ASSERT_FALSE(request) << c.args;
    EXPECT_EQ(request.error(), c.error) << c.args;
  }
}

}  // namespace
}  // namespace quellmar::shell
