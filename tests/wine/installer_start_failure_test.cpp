// How a start that cannot show the page ends, against the test runtime
// scripted to fail at each step: within the start-up bound, with status
// 101, the start-up message naming the cause on standard error, a box that
// names it too (offering the runtime's download page only where installing
// the runtime can help), shown once the window is gone, the window shown
// only once the environment answered (it shows as it is made), no installer
// process left behind; and the next start works.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "installer_process.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"
#include "text/utf16.hpp"

namespace quellmar::test {
namespace {

using namespace std::chrono_literals;

struct FailureCase {
  const char* what;
  std::string script;
  // Fragments of the reason on standard error, in any case.
  std::vector<std::string> reason;
  // Fragments of the box's text, in any case.
  std::vector<std::string> box;
  // A step recorded by the test runtime (one line per request) that must
  // have been asked for once only: a retry could not have helped.
  std::string asked_once = {};
  // Puts back what the case changed, before the next start.
  std::function<void()> undo = {};
  // Whether the window was made, and so shown, before the failure: only a
  // start without one is known never to show.
  bool window_made = false;
  // The environment each controller request went to, in order, when the
  // case asks for controllers.
  std::optional<std::vector<std::string>> controller_on = {};
  // A fact the test runtime must not have recorded.
  std::string never_recorded = {};
};

// Names a case in gtest's and ctest's output.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.what;
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool contains(const std::string& text, const std::string& fragment) {
  return lower(text).find(lower(fragment)) != std::string::npos;
}

std::string joined(const std::vector<std::string>& boxes) {
  std::string text;
  for (const auto& box : boxes) text += box + "\n";
  return text;
}

// The start after a failed one: shows its window and ends with 0 when
// closed.
void expect_next_start_works(const TestRuntime& runtime, const char* what) {
  InstallerProcess next(runtime.variables("", "next-record.txt"));
  EXPECT_TRUE(next.wait_until_shown(start_bound)) << what << ": the next start showed no window";
  next.close_window();
  const Finished finished = next.finish(start_bound);
  EXPECT_EQ(finished.exit_code, 0u) << what << ": the next start\n" << finished.output;
}

void expect_failed_start(const TestRuntime& runtime, const FailureCase& c) {
  // Where installing the runtime could help, so that a box offering it
  // for a cause it cannot help with is seen.
  const WindowsVersionForInstaller windows_10("win10");
  InstallerProcess process(runtime.variables(c.script, "record.txt"));
  const Finished finished = process.finish(start_bound + wine_margin);
  const std::string facts = std::string(c.what) + "\n" + finished.output + "boxes:\n" +
                            joined(finished.boxes) +
                            Record::read(runtime.record_path("record.txt")).text();

  const Record record = Record::read(runtime.record_path("record.txt"));
  EXPECT_EQ(finished.exit_code, 101u) << facts;
  EXPECT_LE(finished.elapsed, start_bound + wine_margin) << facts;
  // One made may show and close between two looks of the watcher.
  if (!c.window_made) {
    EXPECT_FALSE(finished.window_shown) << facts;
    EXPECT_TRUE(record.all("parent_shown").empty()) << facts;
  }
  // The window went before the box came: no window without a page is left
  // behind it.
  EXPECT_FALSE(finished.window_beside_box) << facts;
  if (c.controller_on) {
    EXPECT_EQ(record.all("controller_on"), *c.controller_on) << facts;
  }
  if (!c.never_recorded.empty()) {
    EXPECT_TRUE(record.all(c.never_recorded).empty()) << facts;
  }
  const auto message = finished.output.find(start_failure);
  ASSERT_NE(message, std::string::npos) << facts;
  const std::string reason = finished.output.substr(message);
  for (const auto& fragment : c.reason) {
    EXPECT_TRUE(contains(reason, fragment)) << fragment << "\n" << facts;
  }

  // The cause is told to the person, who has no console; the runtime's
  // download page is offered only when the runtime is what is missing.
  ASSERT_EQ(finished.boxes.size(), 1u) << facts;
  for (const auto& fragment : c.box) {
    EXPECT_TRUE(contains(finished.boxes[0], fragment)) << fragment << "\n" << facts;
  }
  EXPECT_FALSE(contains(finished.boxes[0], "download")) << facts;
  if (!c.asked_once.empty()) {
    EXPECT_EQ(record.all(c.asked_once).size(), 1u) << facts;
  }

  EXPECT_TRUE(running_installers().empty()) << facts;
  if (c.undo) c.undo();
  expect_next_start_works(runtime, c.what);
}

// Runs `undo` when it goes, also when a case stopped early.
class Restore {
 public:
  explicit Restore(std::function<void()> undo) : undo_(std::move(undo)) {}
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;
  ~Restore() { undo_(); }

 private:
  std::function<void()> undo_;
};

TEST(InstallerStartFailure, EachFailingStepEndsTheStartWithItsCause) {
  const TestRuntime runtime;
  // The web view's data folder, made a file: put aside what is there, and
  // back afterwards.
  const auto local_app_data = platform::environment_variable("LOCALAPPDATA");
  ASSERT_TRUE(local_app_data);
  const std::string identifier_folder = *local_app_data + "\\quellmar.installer";
  const std::string data_folder = identifier_folder + "\\WebView2";
  const std::string aside = data_folder + ".aside";
  const auto undo_data_folder = [&] {
    (void)platform::remove_file(data_folder);
    ::MoveFileW(text::to_wide(aside).c_str(), text::to_wide(data_folder).c_str());
  };
  ::MoveFileW(text::to_wide(data_folder).c_str(), text::to_wide(aside).c_str());
  ASSERT_TRUE(platform::create_directories(identifier_folder));
  const Restore restore(undo_data_folder);
  ASSERT_TRUE(platform::write_file(data_folder, "a file"));
  const FailureCase cases[] = {
      // Run first: the folder is a file until it has failed.
      {"the user data folder cannot be made",
       "",
       {"user data folder", data_folder},
       {"AppData\\Local"},
       "",
       undo_data_folder},
      {"the environment fails",
       "environment=fail:0x80004005",
       {"environment", "0x80004005"},
       {"0x80004005"}},
      // Never asked for again: another process holds the folder.
      {"the user data folder is in use",
       "controller=fail:0x8007139F",
       {"controller", "0x8007139F"},
       {"0x8007139F", "em uso"},
       "",
       {},
       true,
       {{"1"}}},
      // Another process holds the folder with other options: asking again
      // changes nothing.
      {"the user data folder is in use already for the environment",
       "environment=fail:0x8007139F",
       {"environment", "0x8007139F"},
       {"0x8007139F", "em uso"},
       "environment"},
      // Asked for once more, from a new environment: a failure belongs to
      // the environment that had it.
      {"the controller fails",
       "controller=fail:0x80070005",
       {"controller", "0x80070005"},
       {"0x80070005"},
       "",
       {},
       true,
       {{"1", "2"}}},
      // The script the page's bridge needs is not in place: the page is
      // never asked for.
      {"the bridge script is refused",
       "document_script=fail:0x80004005",
       {"page", "0x80004005"},
       {"0x80004005"},
       "",
       {},
       true,
       {},
       "navigation"},
      // Each failed navigation is a page lost and loaded again, up to the
      // third.
      {"every navigation of the page fails",
       "navigation=fail:9",
       {"page", "CONNECTION_ABORTED"},
       {"CONNECTION_ABORTED"},
       "",
       {},
       true},
      {"every renderer exits as its document arrives",
       "render_failure=always_loading;render_exit_code=-1073740760",
       {"render process kept exiting: 3 exits within 60 s", "exit code -1073740760 (0xC0000428)"},
       {"antivírus", "-1073740760"},
       "",
       {},
       true},
      // The first failure is the cause, not what followed it; a navigation
      // that failed was none, only a page to load again.
      {"a navigation fails and the browser process exits behind it",
       "navigation=fail:9;browser_exit=navigation_failed",
       {"browser process exited during start-up"},
       {},
       "",
       {},
       true},
      {"the browser process exits while starting",
       "browser_exit=controller",
       {"browser process exited during start-up"},
       {},
       "",
       {},
       true},
      // The page's first call, already on its way, is taken after the
      // failure: it does not make the start one that had finished.
      {"the page calls after the browser process exited",
       "browser_exit=with_first_call",
       {"browser process exited during start-up"},
       {},
       "",
       {},
       true},
  };
  for (const auto& c : cases) expect_failed_start(runtime, c);
}

// One step that never completes: the start fails once the bound passes,
// saying how long it waited ("30 s"; the test build's bound is shorter).
// Each runs on its own (a Wine prefix of its own), beside the others.
std::string waited() {
  return std::to_string(shell::start_bound.count()) + " s";
}

class InstallerStartTimeout : public ::testing::TestWithParam<FailureCase> {};

TEST_P(InstallerStartTimeout, EndsTheStartWithinTheBound) {
  const TestRuntime runtime;
  expect_failed_start(runtime, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InstallerStartTimeout,
    ::testing::Values(
        FailureCase{"environment", "environment=never", {"environment", waited()}, {}},
        FailureCase{"controller", "controller=never", {"controller", waited()}, {}, "", {}, true},
        FailureCase{"navigation", "navigation=never", {"page", waited()}, {}, "", {}, true},
        // The document loads, its module script is refused: the shown,
        // blank window is not left open.
        FailureCase{"page_script",
                    "module_script=refused",
                    {"script never ran", waited()},
                    {"não começou"},
                    "",
                    {},
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& step) { return std::string(step.param.what); });

}  // namespace
}  // namespace quellmar::test
