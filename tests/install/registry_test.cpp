// The uninstall-entry probe: the output parser on canned reg.exe texts, and
// the whole probe against the stand-in reg tool.
#include "install/registry.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "platform/process.hpp"
#include "support/test_environment.hpp"

namespace quellmar::install {
namespace {

using test::TestEnvironment;

// reg prints the key with the hive's long name.
const std::string key_line =
    "HKEY_CURRENT_USER" + std::string(build::uninstall_key.substr(std::string_view("HKCU").size()));

// Builds the text of a query that found one value: an empty line, the key, the value line, then an
// empty line. `end` closes each of them, so passing "\n" gives the same text with bare line feeds.
std::string reg_output(const std::string& value_line, const std::string& end = "\r\n") {
  return end + key_line + end + value_line + end + end;
}

// The cases fix the order of the clean-up: outer white space goes first, then the quotes at either
// end. Thus `C:\Meus "Jogos"` loses just its last quote. White space includes the em space and the
// no-break space given here as UTF-8 bytes, and the lone byte \xe1, which is not valid UTF-8,
// comes back as U+FFFD. The literal is split after \x83 because a hex escape would otherwise
// swallow the digit 1 that follows.
TEST(RegQueryOutput, YieldsTheDataOfTheFirstStringValue) {
  const struct {
    std::string output;
    std::optional<std::string> value;
  } cases[] = {
      {reg_output("    DisplayVersion    REG_SZ    1.4.0"), "1.4.0"},
      {reg_output("    DisplayVersion    REG_SZ    1.4.0", "\n"), "1.4.0"},
      {reg_output("    InstallLocation    REG_SZ    \"C:\\Jogos\\Quellmar\""),
       "C:\\Jogos\\Quellmar"},
      // White space goes before the quotes, so spaces inside them stay.
      {reg_output("    InstallLocation    REG_SZ    \"\" C:\\Jogos \"\"  "), " C:\\Jogos "},
      {reg_output("    InstallLocation    REG_SZ    C:\\Meus \"Jogos\""), "C:\\Meus \"Jogos"},
      {reg_output("    DisplayVersion    REG_SZ\t1.4.0\t"), "1.4.0"},
      {"x    REG_SZ    1.4.0", "1.4.0"},  // a last line without a line feed
      {reg_output("    DisplayVersion    REG_SZ    \xe2\x80\x83"
                  "1.4.0\xc2\xa0"),
       "1.4.0"},
      {reg_output("    InstallLocation    REG_SZ    C:\\Jogos\\Ol\xe1"),
       "C:\\Jogos\\Ol\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_reg_query_output(c.output), c.value) << c.output;
}

// Data that is blank or nothing but quotes must give nullopt, not an empty string. Values of
// another type are refused even when their data looks usable. In the REG_MULTI_SZ line, `\\0` is a
// backslash and the digit 0, not a NUL byte.
TEST(RegQueryOutput, YieldsNothingWithoutAUsableStringValue) {
  const std::string cases[] = {
      "",
      "\r\n\r\n",
      reg_output("    DisplayVersion    REG_SZ    "),
      reg_output("    DisplayVersion    REG_SZ       \t "),
      reg_output("    DisplayVersion    REG_SZ    \"\"\"\""),
      reg_output("    Path    REG_EXPAND_SZ    %LOCALAPPDATA%\\Quellmar"),
      reg_output("    Versions    REG_MULTI_SZ    1.4.0\\01.3.0"),
      reg_output("    Size    REG_DWORD    0x10"),
      "ERROR: The system was unable to find the specified registry key or value.\r\n",
  };
  for (const auto& output : cases)
    EXPECT_EQ(parse_reg_query_output(output), std::nullopt) << output;
}

// The parser must not skip an empty string value and go on to the next: here that would return b's
// 1.0.
TEST(RegQueryOutput, StopsAtAnEmptyFirstStringValue) {
  EXPECT_EQ(parse_reg_query_output("a    REG_SZ    \r\nb    REG_SZ    1.0\r\n"), std::nullopt);
}

std::string reg(const std::vector<std::string>& arguments, int expected_exit = 0) {
  platform::ProcessSpec spec;
  spec.program = "reg";
  spec.arguments = arguments;
  spec.capture_output = true;
  auto result = platform::run_process(spec);
  // ASSERT_TRUE would not compile here, since it returns without a value; hence the expectation
  // followed by an early return. The "" returned then looks like empty output, but the test has
  // already failed.
  EXPECT_TRUE(result);
  if (!result) return "";
  EXPECT_EQ(result->exit_code, expected_exit);
  return result->standard_output;
}

// /f makes reg overwrite an existing value without asking, so the call cannot wait for an answer.
void add_value(const std::string& name, const std::string& type, const std::string& data) {
  reg({"add", std::string(build::uninstall_key), "/v", name, "/t", type, "/d", data, "/f"});
}

// Ties the canned texts to the tool: the output expected here is what reg_output builds for the
// same value line.
TEST(StandinReg, PrintsWhatWindowsRegPrints) {
  TestEnvironment environment;
  add_value("DisplayVersion", "REG_SZ", "1.4.0");
  EXPECT_EQ(reg({"query", std::string(build::uninstall_key), "/v", "DisplayVersion"}),
            "\r\n" + key_line + "\r\n    DisplayVersion    REG_SZ    1.4.0\r\n\r\n");
  // A missing value and a missing key look alike: exit code 1 and nothing on standard output.
  EXPECT_EQ(reg({"query", std::string(build::uninstall_key), "/v", "Missing"}, 1), "");
  EXPECT_EQ(reg({"query", "HKCU\\Software\\Nothing", "/v", "DisplayVersion"}, 1), "");
}

TEST(ReadUninstallValue, ReadsStringValuesThroughReg) {
  TestEnvironment environment;
  add_value("DisplayVersion", "REG_SZ", "1.4.0");
  add_value("InstallLocation", "REG_SZ", "\"/home/x/Meus Jogos/Quellmar\"");
  add_value("Path", "REG_EXPAND_SZ", "%LOCALAPPDATA%\\Quellmar");
  add_value("Versions", "REG_MULTI_SZ", "1.4.0\\01.3.0");
  add_value("Blank", "REG_SZ", "   ");
  EXPECT_EQ(read_uninstall_value("DisplayVersion"), "1.4.0");
  EXPECT_EQ(read_uninstall_value("InstallLocation"), "/home/x/Meus Jogos/Quellmar");
  EXPECT_EQ(read_uninstall_value("Path"), std::nullopt);
  EXPECT_EQ(read_uninstall_value("Versions"), std::nullopt);
  EXPECT_EQ(read_uninstall_value("Blank"), std::nullopt);
  EXPECT_EQ(read_uninstall_value("Missing"), std::nullopt);
}

// The value is stored while reg can still be found. With PATH then pointing at the test's root,
// nullopt comes from the missing tool and not from a missing value.
TEST(ReadUninstallValue, GivesNothingWhenRegIsMissing) {
  TestEnvironment environment;
  add_value("DisplayVersion", "REG_SZ", "1.4.0");
  environment.set("PATH", environment.root());
  EXPECT_EQ(read_uninstall_value("DisplayVersion"), std::nullopt);
}

}  // namespace
}  // namespace quellmar::install
