// The runtime failing under the installer's window, against the test
// runtime: a controller that fails is asked for again from a new
// environment; a page lost to its renderer is loaded again, but not for
// ever; a GPU process is left to the runtime; a failure once the window is
// up ends the program as a failure of its own, not as a failed start; what
// the page asks of the runtime (permissions, downloads) is refused; work
// posted to the window that throws leaves it answering.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "WebView2.h"
#include "installer_process.hpp"

namespace quellmar::test {
namespace {

using namespace std::chrono_literals;

const std::string first_call = get_context_call(1);
const std::string second_call = get_context_call(2);

// The reference for CreateCoreWebView2Controller: retry a failure, each
// time from a new environment; the test runtime keeps a failure with the
// environment that had it, so a retry on the same one would fail again.
TEST(InstallerRuntimeFailure, AFailedControllerIsAskedForAgainFromANewEnvironment) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  for (const char* script : {
           "controller=fail_first:0x80004005",
           // A runtime being updated: every creation fails for a while, and
           // the retry comes after it.
           "controller=fail:0x80004005;controller_failing_ms=400;controller_delay=800",
       }) {
    SCOPED_TRACE(script);
    InstallerProcess process(runtime.variables(script, "record.txt"));
    ASSERT_TRUE(process.wait_until_started(record_file, start_bound)) << process.finish(5s).output;
    const Record record = Record::read(record_file);
    EXPECT_EQ(record.all("controller_on"), (std::vector<std::string>{"1", "2"})) << record.text();
    EXPECT_EQ(record.all("environment_queried"), (std::vector<std::string>{"1", "2"}))
        << record.text();
    expect_clean_close(process, record_file);
  }
}

// A renderer that exits under its loading page makes the runtime complete
// the navigation as failed (not cancelled) and then report the exit: one
// page lost, loaded again once, not an end of the program.
TEST(InstallerRuntimeFailure, ARendererExitingUnderAFailingNavigationGetsThePageAgainOnce) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(runtime.variables(
      "message=" + first_call + ";render_failure=exited_under_navigation", "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  EXPECT_TRUE(process.wait_for_record(
      record_file, [](const Record& record) { return answers_to(record, 1) == 1; }, 10s))
      << Record::read(record_file).text();
  const Record record = Record::read(record_file);
  EXPECT_EQ(record.all("render_process"), std::vector<std::string>{"exited"}) << record.text();
  EXPECT_EQ(of_the_page(record, "navigation"), 2u) << record.text();
  EXPECT_TRUE(process.running());
  expect_clean_close(process, record_file);
}

// The GPU process comes back by itself: the page, which still runs, is not
// loaded again. Its later call is answered, which a replaced page's would
// not be (the test runtime drops a replaced document's messages).
TEST(InstallerRuntimeFailure, AGpuProcessExitIsLeftToTheRuntime) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(runtime.variables("message=" + first_call +
                                                 ";later_message=" + second_call +
                                                 ";message_delay=3000;gpu_exit=loaded",
                                             "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  EXPECT_TRUE(process.wait_for_record(
      record_file, [](const Record& record) { return answers_to(record, 2) == 1; }, 15s))
      << Record::read(record_file).text();
  const Record record = Record::read(record_file);
  EXPECT_EQ(record.at("gpu_process"), "exited") << record.text();
  EXPECT_EQ(of_the_page(record, "navigation"), 1u) << record.text();
  expect_clean_close(process, record_file);
}

// Once the page has called, the window is up and the start has finished: a
// failure then ends the program with status 1 and the shell's own report,
// never the failed start's message or status, with a box that says what
// happened, shown once the window is gone.
TEST(InstallerRuntimeFailure, AFailureOnceTheWindowIsUpIsNoFailedStart) {
  struct Case {
    const char* what;
    std::string script;
    std::string report;
    std::string box;
  };
  const Case cases[] = {
      {"the browser process exits", "browser_exit=loaded",
       "the WebView2 browser process exited while the window was open: exit code 1", "encerrado"},
      // Antivirus injection: every renderer dies as the page loads. The
      // page is loaded again twice, then the program ends.
      {"every renderer exits", "render_failure=always;render_exit_code=-1073740760",
       "the WebView2 render process kept exiting: 3 exits within 60 s, the last with exit code "
       "-1073740760 (0xC0000428)",
       "antivírus"},
  };
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallerProcess process(
        runtime.variables("message=" + first_call + ";" + c.script, "record.txt"));
    ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
    const Finished finished = process.finish(20s);
    const Record record = Record::read(record_file);
    EXPECT_EQ(finished.exit_code, 1u) << finished.output << record.text();
    EXPECT_EQ(finished.output.find(start_failure), std::string::npos) << finished.output;
    EXPECT_NE(finished.output.find(c.report), std::string::npos) << finished.output;
    ASSERT_EQ(finished.boxes.size(), 1u) << finished.output;
    EXPECT_NE(finished.boxes[0].find(c.box), std::string::npos) << finished.boxes[0];
    EXPECT_FALSE(finished.window_beside_box);
    EXPECT_TRUE(running_installers().empty());
    if (c.script.starts_with("render_failure")) {
      EXPECT_EQ(record.all("render_process").size(), 3u) << record.text();
      EXPECT_EQ(of_the_page(record, "navigation"), 3u) << record.text();
    }
  }
}

// The page asks for a permission and starts a download: the runtime's
// defaults would ask the person and save a file.
TEST(InstallerRuntimeFailure, PermissionsAreDeniedAndDownloadsCancelled) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(runtime.variables("page_requests=1", "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  EXPECT_TRUE(process.wait_for_record(
      record_file, [](const Record& record) { return !record.all("download").empty(); }, 10s))
      << Record::read(record_file).text();
  const Record record = Record::read(record_file);
  EXPECT_EQ(record.at("permission"), std::to_string(COREWEBVIEW2_PERMISSION_STATE_DENY))
      << record.text();
  EXPECT_EQ(record.at("download"), "cancelled, handled") << record.text();
  expect_clean_close(process, record_file);
}

// Work posted to the window (here the answer to the first call) that
// throws is dropped, and the window goes on answering the page.
TEST(InstallerRuntimeFailure, PostedWorkThatThrowsLeavesTheWindowAnswering) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(runtime.variables("message=" + first_call + ";later_message=" +
                                                 second_call + ";message_delay=1000;post_throws=1",
                                             "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  EXPECT_TRUE(process.wait_for_record(
      record_file, [](const Record& record) { return answers_to(record, 2) == 1; }, 15s))
      << Record::read(record_file).text();
  const Record record = Record::read(record_file);
  EXPECT_EQ(record.all("post_threw").size(), 1u) << record.text();
  EXPECT_EQ(answers_to(record, 1), 0u) << record.text();
  EXPECT_TRUE(process.running());
  expect_clean_close(process, record_file);
}

}  // namespace
}  // namespace quellmar::test
