// An installation's progress as the page receives it, against the test
// runtime: the setup download opens with many small chunks
// (with_chunked_release.py) while the page takes its messages slowly, so
// that reports pile up on their way to it. Each report must still reach the
// page as an event of its own, in order, with the answer after them all.
// And the window closed in the middle of an installation, during the
// download and during the setup run.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "build_config.hpp"
#include "installer_process.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/private_folder.hpp"

namespace quellmar::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::uint64_t number_from_environment(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
}

// The page's messages as posted, answer to call 1 included.
std::vector<json> posted_messages(const Record& record) {
  std::vector<json> messages;
  for (const auto& text : record.all("posted_json")) {
    messages.push_back(json::parse(text, nullptr, false));
  }
  return messages;
}

// The launcher's uninstall entry that the test setup program writes, gone
// again with the test, since later tests share the prefix.
class UninstallEntryRemoved {
 public:
  UninstallEntryRemoved() = default;
  UninstallEntryRemoved(const UninstallEntryRemoved&) = delete;
  UninstallEntryRemoved& operator=(const UninstallEntryRemoved&) = delete;
  ~UninstallEntryRemoved() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(build::uninstall_subkey).c_str());
  }
};

// The page's call that installs into `folder`, with nothing else asked for.
json install_call(const std::string& folder) {
  const json options = {{"dir", folder},
                        {"desktopShortcut", false},
                        {"startMenuShortcut", false},
                        {"checkUpdates", false}};
  return {{"id", 1}, {"cmd", "install"}, {"args", {{"options", options}}}};
}

// The payloads of the progress events posted to the page.
std::vector<json> progress_reports(const Record& record) {
  std::vector<json> reports;
  for (const auto& message : posted_messages(record)) {
    if (message.value("event", "") == "install-progress") reports.push_back(message.at("payload"));
  }
  return reports;
}

bool is_file(const std::string& path) {
  const auto kind = platform::file_kind(path);
  return kind && *kind == platform::FileKind::regular;
}

bool answered(const Record& record) {
  for (const auto& message : posted_messages(record)) {
    if (message.value("kind", "") == "answer" && message.value("id", 0) == 1) return true;
  }
  return false;
}

TEST(InstallerProgress, EveryReportOfAChunkedDownloadReachesThePageInOrderBeforeTheAnswer) {
  const std::uint64_t piece = number_from_environment("QUELLMAR_TEST_PIECE_BYTES");
  const std::uint64_t pieces = number_from_environment("QUELLMAR_TEST_PIECES");
  const std::uint64_t size = number_from_environment("QUELLMAR_TEST_SETUP_BYTES");
  ASSERT_GT(piece, 0u) << "run me through with_chunked_release.py";

  const TestRuntime runtime;
  const UninstallEntryRemoved uninstall_entry;
  const json options = {{"dir", runtime.file("Quellmar")},
                        {"desktopShortcut", false},
                        {"startMenuShortcut", false},
                        {"checkUpdates", false}};
  const json call = {{"id", 1}, {"cmd", "install"}, {"args", {{"options", options}}}};
  // Each message the page is handed holds the window's thread a while.
  InstallerProcess process(
      runtime.variables("message=" + call.dump() + ";post_delay=300", "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  const std::string record_file = runtime.record_path("record.txt");
  ASSERT_TRUE(process.wait_for_record(record_file, answered, 180s))
      << Record::read(record_file).text();
  process.close_window();
  EXPECT_EQ(process.finish(10s).exit_code, 0u);

  std::vector<json> downloads;
  std::vector<std::string> later_phases;
  std::size_t answers = 0;
  for (const auto& message : posted_messages(Record::read(record_file))) {
    ASSERT_EQ(answers, 0u) << "a message after the answer: " << message.dump();
    if (message.value("kind", "") == "answer") {
      ++answers;
      EXPECT_EQ(message.value("ok", false), true) << message.dump();
    } else if (message.value("event", "") == "install-progress") {
      const json& payload = message.at("payload");
      if (payload.at("phase") == "downloading") {
        EXPECT_TRUE(later_phases.empty()) << payload.dump();
        downloads.push_back(payload);
      } else {
        later_phases.push_back(payload.at("phase").get<std::string>());
      }
    }
  }
  // One report as the download opens, then one per read, each further on.
  // A paced piece is all there before the next comes (the pause, 200 ms, is
  // long enough that even a loaded machine has read it by then), so
  // whatever reads it came in, the report of its last byte is one the page
  // must see.
  std::vector<std::uint64_t> done;
  for (const auto& payload : downloads) done.push_back(payload.at("doneBytes"));
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.front(), 0u);
  for (std::size_t index = 1; index < done.size(); ++index) {
    EXPECT_GT(done[index], done[index - 1]) << "report " << index;
  }
  for (std::uint64_t index = 1; index <= pieces; ++index) {
    EXPECT_NE(std::find(done.begin(), done.end(), index * piece), done.end())
        << "no report at the end of piece " << index;
  }
  EXPECT_EQ(done.back(), size);
  EXPECT_EQ(later_phases, (std::vector<std::string>{"verifying", "installing", "finishing"}));
  EXPECT_EQ(answers, 1u);
}

}  // namespace
}  // namespace quellmar::test

namespace quellmar::test {
namespace {

// The running processes started from the downloaded setup file.
std::size_t running_setups() {
  return running_processes(L"quellmar-setup-1.4.0.exe").size();
}

TEST(InstallerClosedDuringAnInstallation, WhileTheDownloadRunsItEndsWithZero) {
  const TestRuntime runtime;
  const std::string folder = runtime.file("Quellmar");
  const std::string record_file = runtime.record_path("record.txt");
  InstallerProcess process(
      runtime.variables("message=" + install_call(folder).dump(), "record.txt"));
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  ASSERT_TRUE(process.wait_for_record(
      record_file,
      [](const Record& record) {
        const auto reports = progress_reports(record);
        return !reports.empty() && reports.back().value("doneBytes", 0) > 0;
      },
      60s))
      << Record::read(record_file).text();
  process.close_window();
  const Finished finished = process.finish(10s);
  const Record record = Record::read(record_file);
  expect_clean_end(finished, record);
  for (const auto& report : progress_reports(record)) {
    EXPECT_EQ(report.at("phase"), "downloading") << "closed too late for this test";
  }
  EXPECT_FALSE(answered(record));
  EXPECT_FALSE(is_file(platform::join_path(folder, build::launcher_executable)));
}

// The setup program is no child the program waits for or takes with it: it
// runs on, alone, to its end. What followed it in the program (removing the
// setup file) is left undone.
TEST(InstallerClosedDuringAnInstallation, WhileTheSetupRunsItEndsWithZeroAndTheSetupRunsOn) {
  const TestRuntime runtime;
  const UninstallEntryRemoved uninstall_entry;
  const std::string folder = runtime.file("Quellmar");
  const std::string launcher = platform::join_path(folder, build::launcher_executable);
  const std::string record_file = runtime.record_path("record.txt");
  const std::string setup_started = runtime.file("setup-arguments.txt");
  const std::string setup_may_go_on = runtime.file("setup-may-go-on");
  Variables variables = runtime.variables("message=" + install_call(folder).dump(), "record.txt");
  variables.set.emplace_back("QUELLMAR_TEST_SETUP_RECORD", setup_started);
  variables.set.emplace_back("QUELLMAR_TEST_SETUP_HOLD", setup_may_go_on);
  InstallerProcess process(variables);
  ASSERT_TRUE(process.wait_until_shown(start_bound)) << process.finish(5s).output;
  ASSERT_TRUE(process.wait_for_record(
      record_file, [&](const Record&) { return is_file(setup_started); }, 60s))
      << Record::read(record_file).text();
  process.close_window();
  const Finished finished = process.finish(10s);
  const Record record = Record::read(record_file);
  expect_clean_end(finished, record);
  EXPECT_NE(progress_reports(record).back().at("phase"), "finishing");

  EXPECT_EQ(running_setups(), 1u);
  EXPECT_FALSE(is_file(launcher));
  ASSERT_TRUE(platform::write_file(setup_may_go_on, ""));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (running_setups() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(running_setups(), 0u) << "the setup program did not end";
  EXPECT_TRUE(is_file(launcher));
  HKEY entry = nullptr;
  EXPECT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, std::wstring(build::uninstall_subkey).c_str(), 0,
                            KEY_READ, &entry),
            ERROR_SUCCESS);
  if (entry != nullptr) ::RegCloseKey(entry);

  const auto private_folder = platform::private_directory(platform::private_folder_name);
  ASSERT_TRUE(private_folder) << private_folder.error();
  const std::string setup_file = platform::join_path(*private_folder, "quellmar-setup-1.4.0.exe");
  EXPECT_TRUE(is_file(setup_file));
  (void)platform::remove_file(setup_file);
}

}  // namespace
}  // namespace quellmar::test
