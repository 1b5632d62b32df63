// The installer's window against the test runtime once the start works:
// a healthy start (page served with its content policy, web view locked
// down, a page call answered, a clean end), the window shown and focused as
// it is made, its web view seen only while the window is, the page's
// viewport on a small screen at 120 DPI, the web view's processes failing
// after the start, navigations of the page replaced or stopped, what the
// page may ask of the window, and two copies side by side.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_config.hpp"
#include "installer_process.hpp"

namespace quellmar::test {
namespace {

using namespace std::chrono_literals;

TEST(InstallerWindow, AHealthyStartShowsTheServedPageAndEndsCleanly) {
  const TestRuntime runtime;
  InstallerProcess process(runtime.variables("message=" + get_context_call(1), "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  const std::string record_file = runtime.record_path("record.txt");
  EXPECT_TRUE(process.wait_for_record(
      record_file, [](const Record& record) { return answers_to(record, 1) == 1; }, 10s))
      << Record::read(record_file).text();
  process.close_window();
  const Finished finished = process.finish(10s);
  const Record record = Record::read(record_file);
  EXPECT_EQ(finished.exit_code, 0u) << finished.output << record.text();
  EXPECT_TRUE(finished.boxes.empty()) << finished.boxes.front();

  // The page's document, with its content policy, and its module script,
  // asked for under the page's origin.
  const auto served = record.all("served");
  ASSERT_EQ(served.size(), 2u) << record.text();
  for (const auto& answer : served) {
    EXPECT_TRUE(answer.starts_with(page_origin)) << answer;
    EXPECT_NE(answer.find(" 200 "), std::string::npos) << answer;
  }
  EXPECT_TRUE(record.all("script_refused").empty()) << record.text();
  EXPECT_NE(record.all("served_body_bytes").front(), "0");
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
  // The web view keeps the runtime's own background (opaque white): the
  // window has none of its own.
  EXPECT_EQ(static_cast<unsigned>(std::stol(record.at("setting.DefaultBackgroundColor"))),
            0xFFFFFFFFu);
  expect_clean_record(record);
}

// Shown, and the foreground window, while its web view is still being
// made: a web view that navigates in a hidden parent can stay blank and
// ignore clicks. The web view, made later, takes the focus the window
// already has.
TEST(InstallerWindow, ShowsFocusedAsItIsMadeAndItsWebViewTakesTheFocus) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(runtime.variables("controller_delay=3000", "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  const Record early = Record::read(record_file);
  EXPECT_TRUE(early.all("page").empty()) << early.text();
  EXPECT_EQ(std::ranges::count(early.all("controller"), "created"), 0) << early.text();

  EXPECT_TRUE(process.wait_for_record(
      record_file, [](const Record& record) { return answers_to(record, 1) == 1; }, 15s))
      << Record::read(record_file).text();
  const Record record = Record::read(record_file);
  EXPECT_EQ(record.all("focus"), std::vector<std::string>{"foreground"}) << record.text();
  // Asked for, not left to Wine's ShowWindow, which activates by itself.
  const std::wstring window_class = build::window_class;
  EXPECT_EQ(record.all("set_foreground_window"),
            std::vector<std::string>{std::string(window_class.begin(), window_class.end())})
      << record.text();
  // Never told it is unseen in a window that is shown.
  EXPECT_EQ(std::ranges::count(record.all("visible"), "0"), 0) << record.text();
  expect_clean_close(process, record_file);
}

// The web view's own window learns nothing of its parent's minimising: the
// runtime is told, so that it stops drawing a page no one sees and draws it
// again when the window comes back.
TEST(InstallerWindow, ItsWebViewIsSeenOnlyWhileTheWindowIs) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(runtime.variables("", "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  ASSERT_TRUE(process.wait_for_record(
      record_file, [](const Record& record) { return answers_to(record, 1) == 1; }, 15s))
      << Record::read(record_file).text();
  const auto visible_is = [](const char* value) {
    return [value](const Record& record) { return record.at("visible") == value; };
  };
  process.show_window(SW_MINIMIZE);
  EXPECT_TRUE(process.wait_for_record(record_file, visible_is("0"), 10s))
      << Record::read(record_file).text();
  process.show_window(SW_RESTORE);
  EXPECT_TRUE(process.wait_for_record(record_file, visible_is("1"), 10s))
      << Record::read(record_file).text();
  expect_clean_close(process, record_file);
}

TEST(InstallerWindow, AnExitedRenderProcessGetsThePageAgain) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(
      runtime.variables("message=" + get_context_call(1) + ";render_failure=exited", "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  // The page comes back and asks for its context again.
  EXPECT_TRUE(process.wait_for_record(
      record_file,
      [](const Record& record) {
        return of_the_page(record, "page") == 2 && answers_to(record, 1) == 2;
      },
      15s))
      << Record::read(record_file).text();
  EXPECT_TRUE(process.running());
  expect_clean_close(process, record_file);
}

// A hung renderer is reported again every few seconds until it answers: the
// page it shows (the progress of an installation) must stay, and the window
// with it.
TEST(InstallerWindow, AnUnresponsiveRendererIsWaitedForWithoutReloadingThePage) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(runtime.variables(
      "message=" + get_context_call(1) + ";render_failure=unresponsive;unresponsive_reports=3",
      "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  EXPECT_TRUE(process.wait_for_record(
      record_file, [](const Record& record) { return record.all("render_process").size() == 3; },
      15s))
      << Record::read(record_file).text();
  // Time for a reload the program should not have asked for.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(process.running());
  const Record during = Record::read(record_file);
  EXPECT_EQ(of_the_page(during, "page"), 1u) << during.text();
  EXPECT_TRUE(during.all("navigation_replaced").empty()) << during.text();
  expect_clean_close(process, record_file);
}

// The renderer exits while the page's first navigation is still pending:
// the program's own navigation to the page replaces it, and the runtime
// completes the replaced one as cancelled before the new one starts. That
// is no failure: the page comes back, calls and shows the window.
TEST(InstallerWindow, ANavigationOfOursThatReplacesAPendingOneIsNoFailure) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(runtime.variables(
      "message=" + get_context_call(1) + ";render_failure=exited_loading", "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  EXPECT_TRUE(process.wait_for_record(
      record_file, [](const Record& record) { return answers_to(record, 1) == 1; }, 10s))
      << Record::read(record_file).text();
  const Record during = Record::read(record_file);
  EXPECT_EQ(during.all("navigation_replaced").size(), 1u) << during.text();
  EXPECT_EQ(of_the_page(during, "page"), 2u) << during.text();
  EXPECT_TRUE(process.running());
  expect_clean_close(process, record_file);
}

// Answers are meant for the page that called. The renderer exits right
// behind the page's second call; the page comes back, and its own calls
// start at id 1 again. The answer owed to the replaced page must not reach
// it: the new page's call 2 gets exactly one answer, its own.
TEST(InstallerWindow, AnAnswerOwedToAReplacedPageNeverReachesTheNewOne) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(
      runtime.variables("message=" + get_context_call(1) +
                            ";later_message=" + R"({"id":2,"cmd":"get_context","args":{}})" +
                            ";message_delay=700;render_failure=exited_after_call",
                        "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  EXPECT_TRUE(process.wait_for_record(
      record_file,
      [](const Record& record) {
        return of_the_page(record, "page") == 2 && record.all("page_posted").size() == 4 &&
               answers_to(record, 2) >= 1;
      },
      20s))
      << Record::read(record_file).text();
  // Time for the owed answer to come through, had it not been dropped.
  std::this_thread::sleep_for(3s);
  const Record after = Record::read(record_file);
  EXPECT_EQ(answers_to(after, 2), 1u) << after.text();
  EXPECT_TRUE(process.running());
  expect_clean_close(process, record_file);
}

// The page stops its own load with window.stop() after its first call: the
// navigation completes as cancelled, and the page, which runs, stays.
TEST(InstallerWindow, APageThatStopsItsOwnLoadKeepsItsWindow) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(
      runtime.variables("message=" + get_context_call(1) + ";page_stops=100", "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  EXPECT_TRUE(process.wait_for_record(
      record_file,
      [](const Record& record) {
        return !record.all("page_stopped").empty() && answers_to(record, 1) == 1;
      },
      10s))
      << Record::read(record_file).text();
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(process.running());
  expect_clean_close(process, record_file);
}

// The page's own navigation elsewhere is cancelled: it completes as a
// failure that is not the page's, and the window stays.
TEST(InstallerWindow, ANavigationAwayFromThePageIsCancelledAndTheWindowStays) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(runtime.variables("page_navigates=https://example.com/", "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  EXPECT_TRUE(process.wait_for_record(
      record_file, [](const Record& record) { return !record.all("navigation_cancelled").empty(); },
      10s))
      << Record::read(record_file).text();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(process.running());
  expect_clean_close(process, record_file);
}

// The runtime's creations may fail once and work when asked again.
TEST(InstallerWindow, ACreationThatFailsOnlyOnceStillShowsTheWindow) {
  const TestRuntime runtime;
  for (const char* script :
       {"environment=fail_first:0x80004005", "controller=fail_first:0x80004005"}) {
    InstallerProcess process(runtime.variables(script, "record.txt"));
    ASSERT_TRUE(process.wait_until_started(runtime.record_path("record.txt"), start_bound))
        << script << process.finish(5s).output;
    process.close_window();
    const Finished finished = process.finish(10s);
    EXPECT_EQ(finished.exit_code, 0u) << script << "\n" << finished.output;
    expect_clean_record(Record::read(runtime.record_path("record.txt")));
  }
}

// The apps' light or dark mode as the Settings app records it, while the
// object lives; unset again when it goes (a new Wine prefix has none).
class AppsTheme {
 public:
  explicit AppsTheme(bool light) {
    const DWORD value = light ? 1 : 0;
    ::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &value,
                      sizeof value);
  }
  AppsTheme(const AppsTheme&) = delete;
  AppsTheme& operator=(const AppsTheme&) = delete;
  ~AppsTheme() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme"); }

 private:
  static constexpr wchar_t key[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
};

// The answer posted to call `id`, if one was.
std::optional<nlohmann::json> answer_to(const Record& record, int id) {
  for (const auto& posted : record.all("posted_json")) {
    const auto message = nlohmann::json::parse(posted, nullptr, false);
    if (message.is_object() && message.value("kind", "") == "answer" &&
        message.value("id", 0) == id) {
      return message;
    }
  }
  return std::nullopt;
}

// The value of the answer to call `id`, which must have succeeded.
nlohmann::json answered_value(const Record& record, int id) {
  const auto answer = answer_to(record, id);
  if (!answer) return "(no answer)";
  EXPECT_EQ(answer->value("ok", false), true) << answer->dump();
  return answer->value("value", nlohmann::json());
}

// The page's calls on its window, in one start: each query answers in its
// one shape with what the window is, a drag (no button held) answers null,
// and the folder dialog, cancelled, answers null.
TEST(InstallerWindow, ThePageMayAskTheWindowWhatItIsAndOpenTheFolderDialog) {
  const TestRuntime runtime;
  const std::string record_file = runtime.record_path("record.txt");
  const AppsTheme dark(false);
  const std::vector<std::string> queries = {
      "window.state", "window.size",     "window.position",      "window.title",
      "window.theme", "window.monitors", "window.start_dragging"};
  nlohmann::json calls = nlohmann::json::array();
  for (std::size_t index = 0; index < queries.size(); ++index) {
    calls.push_back(
        {{"id", index + 1}, {"cmd", queries[index]}, {"args", nlohmann::json::object()}});
  }
  const int dialog_call = static_cast<int>(queries.size()) + 1;
  calls.push_back(
      {{"id", dialog_call},
       {"cmd", "dialog.open"},
       {"args", {{"directory", true}, {"multiple", false}, {"defaultPath", runtime.file("")}}}});
  InstallerProcess process(runtime.variables("message=" + calls.dump(), "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  const int last_query = static_cast<int>(queries.size());
  ASSERT_TRUE(process.wait_for_record(
      record_file,
      [last_query](const Record& record) {
        for (int id = 1; id <= last_query; ++id) {
          if (!answer_to(record, id)) return false;
        }
        return true;
      },
      15s))
      << Record::read(record_file).text();

  const Record record = Record::read(record_file);
  const HWND window = process.window();
  ASSERT_NE(window, nullptr);
  RECT client{};
  RECT bounds{};
  ::GetClientRect(window, &client);
  ::GetWindowRect(window, &bounds);
  const auto answer = [&](const std::string& query) {
    const auto at = std::ranges::find(queries, query) - queries.begin();
    return answered_value(record, static_cast<int>(at) + 1);
  };

  const nlohmann::json state = answer("window.state");
  const std::vector<std::string> keys = {"visible",    "focused",   "minimized", "maximized",
                                         "fullscreen", "resizable", "decorated"};
  ASSERT_EQ(state.size(), keys.size()) << state.dump();
  for (const auto& key : keys) EXPECT_TRUE(state.at(key).is_boolean()) << state.dump();
  EXPECT_EQ(state["visible"], true) << state.dump();
  EXPECT_EQ(state["minimized"], false) << state.dump();
  EXPECT_EQ(state["maximized"], false) << state.dump();
  EXPECT_EQ(state["resizable"], false) << state.dump();
  EXPECT_EQ(state["decorated"], false) << state.dump();

  EXPECT_EQ(answer("window.size"), (nlohmann::json{{"width", client.right - client.left},
                                                   {"height", client.bottom - client.top}}));
  EXPECT_EQ(answer("window.position"), (nlohmann::json{{"x", bounds.left}, {"y", bounds.top}}));
  EXPECT_EQ(answer("window.title"), "Instalar Quellmar");
  EXPECT_EQ(answer("window.theme"), "dark");
  EXPECT_EQ(answer("window.start_dragging"), nullptr);

  // One screen, the window on it, at 96 DPI: a scale of 1 written as a
  // fraction, as on every backend.
  const nlohmann::json monitors = answer("window.monitors");
  ASSERT_TRUE(monitors.is_array() && monitors.size() == 1) << monitors.dump();
  const nlohmann::json& monitor = monitors[0];
  EXPECT_EQ(monitor.size(), 8u) << monitor.dump();
  EXPECT_TRUE(monitor["name"].is_string() || monitor["name"].is_null()) << monitor.dump();
  EXPECT_EQ(monitor["x"], 0);
  EXPECT_EQ(monitor["y"], 0);
  EXPECT_EQ(monitor["width"], ::GetSystemMetrics(SM_CXSCREEN)) << monitor.dump();
  EXPECT_EQ(monitor["height"], ::GetSystemMetrics(SM_CYSCREEN)) << monitor.dump();
  EXPECT_TRUE(monitor["scaleFactor"].is_number_float()) << monitor.dump();
  EXPECT_EQ(monitor["scaleFactor"], 1.0) << monitor.dump();
  EXPECT_EQ(monitor["primary"], true) << monitor.dump();
  EXPECT_EQ(monitor["current"], true) << monitor.dump();

  // The folder dialog, the shell's own, opens owned by the window; cancelled,
  // it answers null and the window goes on.
  HWND dialog = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (dialog == nullptr && std::chrono::steady_clock::now() < deadline) {
    const auto found = process.dialogs();
    if (!found.empty()) {
      dialog = found.front();
    } else {
      std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_NE(dialog, nullptr) << "no folder dialog";
  EXPECT_EQ(::GetWindow(dialog, GW_OWNER), window);
  EXPECT_FALSE(answer_to(Record::read(record_file), dialog_call)) << "answered while open";
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_TRUE(process.wait_for_record(
      record_file,
      [dialog_call](const Record& seen) { return answer_to(seen, dialog_call).has_value(); }, 10s))
      << Record::read(record_file).text();
  EXPECT_EQ(answered_value(Record::read(record_file), dialog_call), nlohmann::json(nullptr));
  EXPECT_TRUE(process.running());
  expect_clean_close(process, record_file);
}

TEST(InstallerWindow, TwoCopiesEachShowTheirOwnWindowAndClosingEitherLeavesTheOtherWorking) {
  const TestRuntime runtime;
  for (const bool close_first : {true, false}) {
    SCOPED_TRACE(close_first ? "the first copy closed first" : "the second copy closed first");
    // The copy that stays asks again only well after the other is gone.
    // Both use the one user data folder, with the same options, and the
    // second starts while the first is still starting.
    const std::string asks_at_once = "message=" + get_context_call(1);
    const std::string asks_later = asks_at_once +
                                   ";later_message=" + R"({"id":2,"cmd":"get_context","args":{}})" +
                                   ";message_delay=6000";
    InstallerProcess first(runtime.variables(close_first ? asks_at_once : asks_later, "first.txt"));
    InstallerProcess second(
        runtime.variables(close_first ? asks_later : asks_at_once, "second.txt"));
    ASSERT_TRUE(first.wait_until_shown(start_bound)) << first.finish(5s).output;
    ASSERT_TRUE(second.wait_until_shown(start_bound)) << second.finish(5s).output;
    EXPECT_EQ(running_installers().size(), 2u);

    InstallerProcess& closed = close_first ? first : second;
    InstallerProcess& left = close_first ? second : first;
    const std::string closed_record = runtime.record_path(close_first ? "first.txt" : "second.txt");
    const std::string left_record = runtime.record_path(close_first ? "second.txt" : "first.txt");
    EXPECT_TRUE(closed.wait_for_record(
        closed_record, [](const Record& seen) { return answers_to(seen, 1) == 1; }, 10s))
        << Record::read(closed_record).text();
    closed.close_window();
    EXPECT_EQ(closed.finish(10s).exit_code, 0u);
    ASSERT_EQ(answers_to(Record::read(left_record), 2), 0u) << "asked too early for this test";

    EXPECT_TRUE(left.wait_for_record(
        left_record, [](const Record& seen) { return answers_to(seen, 2) == 1; }, 15s))
        << Record::read(left_record).text();
    EXPECT_TRUE(left.running());
    left.close_window();
    const Finished finished = left.finish(10s);
    EXPECT_EQ(finished.exit_code, 0u) << finished.output;
    EXPECT_TRUE(finished.boxes.empty()) << finished.output;
    expect_clean_record(Record::read(closed_record));
    expect_clean_record(Record::read(left_record));
  }
}

// A 1366 × 768 screen at 120 DPI (125 %): the window the DPI asks for,
// 1400 × 800, does not fit, so the whole window takes the largest size of
// the page's aspect that does, and the page is drawn at that size's scale.
// The page's viewport stays 1120 × 640 CSS pixels, also with the person's
// text size at 150 %, which the runtime would otherwise fold into its
// scale. Run on a screen of that size (QUELLMAR_SCREEN, installer.cmake).
TEST(InstallerWindowOnALaptopScreen, TheWholeWindowIsOnScreenAndThePageGetsItsWholeViewport) {
  const TestRuntime runtime;
  const DpiForInstaller dpi(120);
  for (const char* script : {"", "text_scale=1.5"}) {
    SCOPED_TRACE(*script == '\0' ? "text size 100 %" : script);
    const std::string record_file = runtime.record_path("record.txt");
    InstallerProcess process(runtime.variables(script, "record.txt"));
    ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
    ASSERT_TRUE(process.wait_for_record(
        record_file, [](const Record& record) { return answers_to(record, 1) == 1; }, 15s))
        << Record::read(record_file).text();
    const Record record = Record::read(record_file);
    EXPECT_EQ(record.at("viewport"), "1120x640") << record.text();
    // Left, top, right, bottom.
    const auto edges = [](const std::string& text) {
      std::vector<int> values;
      for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        values.push_back(std::stoi(text.substr(start, end - start)));
        start = end + 1;
      }
      return values;
    };
    const std::vector<int> window = edges(record.at("window"));
    const std::vector<int> area = edges(record.at("work_area"));
    ASSERT_EQ(window.size(), 4u) << record.text();
    ASSERT_EQ(area.size(), 4u) << record.text();
    EXPECT_EQ(area, (std::vector<int>{0, 0, 1366, 768})) << "not the screen asked for";
    EXPECT_GE(window[0], area[0]) << record.text();
    EXPECT_GE(window[1], area[1]) << record.text();
    EXPECT_LE(window[2], area[2]) << record.text();
    EXPECT_LE(window[3], area[3]) << record.text();
    expect_clean_close(process, record_file);
  }
}

}  // namespace
}  // namespace quellmar::test
