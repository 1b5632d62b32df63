// The context query: the default folder and the null cases.
#include "install/context.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "platform/process.hpp"
#include "support/test_environment.hpp"
#include "support/test_release_server.hpp"

namespace quellmar::install {
namespace {

using test::TestEnvironment;

// The folder is joined with exactly one separator, so a value that ends in "/" does not give
// "//Quellmar". An empty and an unset variable count as the same: the result is the bare relative
// name "Quellmar", not "/Quellmar" at the root.
TEST(DefaultInstallDir, JoinsLocalAppDataWithTheProductName) {
  TestEnvironment environment;
  environment.set("LOCALAPPDATA", "/home/u/.local");
  EXPECT_EQ(default_install_dir(), "/home/u/.local/Quellmar");
  environment.set("LOCALAPPDATA", "/home/u/.local/");
  EXPECT_EQ(default_install_dir(), "/home/u/.local/Quellmar");
  environment.set("LOCALAPPDATA", "");
  EXPECT_EQ(default_install_dir(), "Quellmar");
  environment.set("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(default_install_dir(), "Quellmar");
}

// Records every reg run in a file, then hands it to the stand-in.
void count_reg_runs(TestEnvironment& environment, const std::string& log) {
  environment.replace_tool(
      "reg", "echo \"$4\" >> '" + log + "'\nexec '" QUELLMAR_STANDINS_DIR "/reg' \"$@\"");
}

// The ASSERT ends only this helper, not the calling test, which goes on with the failure recorded.
// Adding a name again replaces its data, as the test of both uninstall values needs for
// InstallLocation.
void add_value(const std::string& name, const std::string& data) {
  platform::ProcessSpec spec;
  spec.program = QUELLMAR_STANDINS_DIR "/reg";
  spec.arguments = {"add", std::string(build::uninstall_key), "/v", name, "/d", data, "/f"};
  spec.capture_output = true;
  ASSERT_TRUE(platform::run_process(spec));
}

// A loopback port where no server is expected, so the manifest request fails without leaving the
// machine and latest_version stays null.
const release::ReleaseConfig unreachable{"https://127.0.0.1:1", "", ""};

TEST(QueryInstallContext, FillsWhatItCanWhenNothingIsInstalledAndTheServerIsDown) {
  TestEnvironment environment;
  const std::string log = environment.root() + "/reg.log";
  count_reg_runs(environment, log);
  const InstallContext context = query_install_context(unreachable);
  EXPECT_EQ(context.default_dir, environment.local_app_data() + "/Quellmar");
  EXPECT_EQ(context.installed, std::nullopt);
  EXPECT_EQ(context.latest_version, std::nullopt);
  // Without DisplayVersion, InstallLocation is not even asked for.
  EXPECT_EQ(test::read_whole_file(log), "DisplayVersion\n");
}

// Goes through three states: version alone, version with an empty location, and both filled. An
// empty InstallLocation counts as missing, and one missing value makes the whole `installed` null,
// not half filled.
TEST(QueryInstallContext, NeedsBothUninstallValues) {
  TestEnvironment environment;
  add_value("DisplayVersion", "1.4.0");
  EXPECT_EQ(query_install_context(unreachable).installed, std::nullopt);
  add_value("InstallLocation", "");
  EXPECT_EQ(query_install_context(unreachable).installed, std::nullopt);
  add_value("InstallLocation", "/opt/Quellmar");
  const auto installed = query_install_context(unreachable).installed;
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->version, "1.4.0");
  EXPECT_EQ(installed->location, "/opt/Quellmar");
}

// The signature here is just "x" and the version is still reported: the query reads the manifest
// without verifying a signature.
TEST(QueryInstallContext, ReportsTheNewestVersionOrNullForAnUnusableManifest) {
  TestEnvironment environment;
  test::TestReleaseServer server;
  const release::ReleaseConfig config{server.base_url(), "", server.ca_pem()};
  server.serve("/launcher/latest.json",
               test::Response::text(R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":")" +
                                    server.base_url() + R"(/s.exe","signature":"x"}}})"));
  add_value("DisplayVersion", "1.4.0");
  add_value("InstallLocation", "/opt/Quellmar");
  const InstallContext context = query_install_context(config);
  EXPECT_EQ(context.latest_version, "2.0.0");
  ASSERT_TRUE(context.installed);
  EXPECT_EQ(context.installed->version, "1.4.0");  // side by side, not compared

  // The version is readable here, but without "platforms" the manifest is refused as a whole. The
  // registry half of the context is filled all the same.
  server.serve("/launcher/latest.json", test::Response::text(R"({"version":"2.0.0"})"));
  const InstallContext unusable = query_install_context(config);
  EXPECT_EQ(unusable.latest_version, std::nullopt);
  EXPECT_TRUE(unusable.installed);
}

}  // namespace
}  // namespace quellmar::install
