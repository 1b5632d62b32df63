// An installation's progress as the page receives it, against the test
// runtime: the setup download opens with many small chunks
// (with_chunked_release.py) while the page takes its messages slowly, so
// that reports pile up on their way to it. Each report must still reach the
// page as an event of its own, in order, with the answer after them all.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "installer_process.hpp"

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
