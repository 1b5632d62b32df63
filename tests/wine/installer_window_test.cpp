// The installer's window against the test runtime once the start works:
// a healthy start (page served with its content policy, web view locked
// down, a page call answered, a clean end), the web view's processes
// failing after the start, and a second start while the first is shown or
// still starting.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "installer_process.hpp"

namespace quellmar::test {
namespace {

using namespace std::chrono_literals;

const std::string page_origin = "quellmar://localhost/";
// The page's first call, in the bridge's wire form.
const std::string get_context_call = R"({"id":1,"cmd":"get_context","args":{}})";

bool answered_get_context(const std::string& posted) {
  return posted.find("\"kind\":\"answer\"") != std::string::npos &&
         posted.find("\"id\":1") != std::string::npos &&
         posted.find("\"ok\":true") != std::string::npos;
}

std::size_t count_answers(const Record& record) {
  std::size_t answers = 0;
  for (const auto& posted : record.all("posted_json")) answers += answered_get_context(posted);
  return answers;
}

std::size_t count_own_pages(const Record& record) {
  std::size_t pages = 0;
  for (const auto& page : record.all("page")) pages += page.starts_with(page_origin);
  return pages;
}

// The end every run must have: no fault the runtime saw, nothing left
// held, no call the runtime does not implement.
void expect_clean_record(const Record& record) {
  EXPECT_EQ(record.at("exit"), "reported") << record.text();
  EXPECT_TRUE(record.all("fault").empty()) << record.text();
  EXPECT_TRUE(record.all("unimplemented").empty()) << record.text();
}

TEST(InstallerWindow, AHealthyStartShowsTheServedPageAndEndsCleanly) {
  const TestRuntime runtime;
  InstallerProcess process(runtime.variables("message=" + get_context_call, "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  const std::string record_file = runtime.record_path("record.txt");
  EXPECT_TRUE(process.wait_for_record(
      record_file, [](const Record& record) { return count_answers(record) == 1; }, 10s))
      << Record::read(record_file).text();
  process.close_window();
  const Finished finished = process.finish(10s);
  const Record record = Record::read(record_file);
  EXPECT_EQ(finished.exit_code, 0u) << finished.output << record.text();
  EXPECT_TRUE(finished.boxes.empty()) << finished.boxes.front();

  // The page's document, with its content policy.
  const auto served = record.all("served");
  ASSERT_EQ(served.size(), 1u) << record.text();
  EXPECT_TRUE(served[0].starts_with(page_origin)) << served[0];
  EXPECT_NE(served[0].find(" 200 "), std::string::npos) << served[0];
  EXPECT_NE(record.at("served_body_bytes"), "0");
  bool policy = false;
  for (const auto& header : record.all("served_header")) {
    policy = policy || (header.starts_with("Content-Security-Policy: ") &&
                        header.find("default-src") != std::string::npos);
  }
  EXPECT_TRUE(policy) << record.text();

  // The web view as the program leaves it: nothing a web page in a browser
  // would offer, the bridge's messages on.
  const std::pair<const char*, const char*> settings[] = {
      {"AreDefaultContextMenusEnabled", "0"},
      {"AreDevToolsEnabled", "0"},
      {"IsStatusBarEnabled", "0"},
      {"IsZoomControlEnabled", "0"},
      {"AreDefaultScriptDialogsEnabled", "0"},
      {"AreHostObjectsAllowed", "0"},
      {"AreBrowserAcceleratorKeysEnabled", "0"},
      {"IsPinchZoomEnabled", "0"},
      {"IsSwipeNavigationEnabled", "0"},
      {"IsGeneralAutofillEnabled", "0"},
      {"IsPasswordAutosaveEnabled", "0"},
      {"AllowExternalDrop", "0"},
      {"IsWebMessageEnabled", "1"},
      {"IsScriptEnabled", "1"},
  };
  for (const auto& [name, value] : settings) {
    EXPECT_EQ(record.at(std::string("setting.") + name), value) << name;
  }
  // No white first frame: the window's background is the page's own,
  // opaque colour.
  const long background = std::stol(record.at("setting.DefaultBackgroundColor"));
  EXPECT_NE(static_cast<unsigned long>(background) & 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ((static_cast<unsigned long>(background) >> 24) & 0xFFu, 0xFFu);
  expect_clean_record(record);
}

TEST(InstallerWindow, AFailedRenderProcessGetsThePageAgain) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  for (const char* kind : {"exited", "unresponsive"}) {
    InstallerProcess process(
        runtime.variables("message=" + get_context_call + ";render_failure=" + kind, "record.txt"));
    ASSERT_TRUE(process.wait_until_shown(start_bound)) << kind << process.finish(5s).output;
    // The page comes back and asks for its context again.
    EXPECT_TRUE(process.wait_for_record(
        record_file,
        [](const Record& record) {
          return count_own_pages(record) == 2 && count_answers(record) == 2;
        },
        15s))
        << kind << "\n"
        << Record::read(record_file).text();
    EXPECT_TRUE(process.running()) << kind;
    process.close_window();
    const Finished finished = process.finish(10s);
    EXPECT_EQ(finished.exit_code, 0u) << kind << "\n" << finished.output;
    expect_clean_record(Record::read(record_file));
  }
}

TEST(InstallerWindow, ABrowserProcessExitAfterTheStartEndsTheProgram) {
  const TestRuntime runtime;
  InstallerProcess process(runtime.variables("browser_exit=loaded", "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  const Finished finished = process.finish(15s);
  EXPECT_EQ(finished.exit_code, 101u) << finished.output;
  EXPECT_NE(finished.output.find(start_failure), std::string::npos) << finished.output;
  EXPECT_NE(finished.output.find("browser process"), std::string::npos) << finished.output;
  EXPECT_EQ(finished.boxes.size(), 1u) << finished.output;
  EXPECT_TRUE(running_installers().empty());
  EXPECT_FALSE(instance_mutex_exists());
}

TEST(InstallerWindow, ASecondStartHandsOverToTheShownWindow) {
  const TestRuntime runtime;
  InstallerProcess first(runtime.variables("", "first.txt"));
  ASSERT_TRUE(first.wait_until_shown(start_bound)) << first.finish(5s).output;
  InstallerProcess second(runtime.variables("", "second.txt"));
  const Finished handed_over = second.finish(10s);
  EXPECT_EQ(handed_over.exit_code, 0u) << handed_over.output;
  EXPECT_FALSE(handed_over.window_shown);
  // The second copy never started a runtime of its own.
  EXPECT_TRUE(Record::read(runtime.record_path("second.txt")).empty());
  EXPECT_TRUE(first.running());
  first.close_window();
  EXPECT_EQ(first.finish(10s).exit_code, 0u);
}

TEST(InstallerWindow, ASecondStartWaitsForAFirstStillStarting) {
  const TestRuntime runtime;
  // The first copy's runtime takes its time: its window comes after ~6 s.
  InstallerProcess first(runtime.variables("environment_delay=6000", "first.txt"));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(first.running());
  InstallerProcess second(runtime.variables("", "second.txt"));
  ASSERT_TRUE(first.wait_until_shown(start_bound)) << first.finish(5s).output;
  const Finished handed_over = second.finish(10s);
  // It never ended with 0 while no window was shown.
  EXPECT_EQ(handed_over.exit_code, 0u) << handed_over.output;
  ASSERT_TRUE(first.shown_at());
  // (The window is watched every 50 ms: it may be seen shown a little late.)
  const auto ended = std::chrono::duration_cast<Milliseconds>(handed_over.ended - first.started());
  EXPECT_GE(ended + 200ms, *first.shown_at())
      << "the second start ended " << ended.count() << " ms after the first began, whose window "
      << "was shown after " << first.shown_at()->count() << " ms\n"
      << handed_over.output;
  EXPECT_FALSE(handed_over.window_shown);
  first.close_window();
  EXPECT_EQ(first.finish(10s).exit_code, 0u);
}

TEST(InstallerWindow, ASecondStartTakesOverWhenTheFirstFailsMeanwhile) {
  const TestRuntime runtime;
  InstallerProcess first(
      runtime.variables("environment=fail:0x80004005;environment_delay=4000", "first.txt"));
  std::this_thread::sleep_for(1s);
  InstallerProcess second(runtime.variables("", "second.txt"));
  EXPECT_EQ(first.finish(start_bound).exit_code, 101u);
  EXPECT_TRUE(second.wait_until_shown(start_bound)) << second.finish(5s).output;
  second.close_window();
  EXPECT_EQ(second.finish(10s).exit_code, 0u);
}

}  // namespace
}  // namespace quellmar::test
