// Why a WebView2 start failed: the HRESULT and web error details, the reason
// on standard error and the box for each cause, and when the runtime's
// download page is offered.
#include "shell/webview2/start_failure.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/messages.hpp"

namespace quellmar::shell::webview2 {
namespace {

// Every cause the tests cover, each listed once. The test of distinct wordings compares its counts
// with this array's size, so a new cause must be added here by hand or it goes unchecked.
constexpr StartCause all_causes[] = {
    StartCause::runtime_missing,         StartCause::user_data_folder,
    StartCause::environment_failed,      StartCause::environment_timed_out,
    StartCause::window_failed,           StartCause::controller_failed,
    StartCause::controller_timed_out,    StartCause::navigation_failed,
    StartCause::navigation_timed_out,    StartCause::page_silent,
    StartCause::browser_exited_starting, StartCause::browser_exited,
    StartCause::renderer_exits,
};

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(StartFailure, AnHresultIsWrittenAsEightUpperCaseHexDigitsAfterTheSystemText) {
  struct Case {
    std::uint32_t code;
    const char* system_text;
    const char* expected;
  };
  // Small codes are padded with zeros, so 0x5 becomes 0x00000005. Without a system text the code
  // stands alone, with no brackets or leading space.
  const Case cases[] = {
      {0x8007139F, "The group or resource is not in the correct state.",
       "The group or resource is not in the correct state. (0x8007139F)"},
      {0x80070002, "File not found.", "File not found. (0x80070002)"},
      {0x5, "Access denied.", "Access denied. (0x00000005)"},
      {0x80004005, "", "0x80004005"},
  };
  for (const auto& c : cases) EXPECT_EQ(hresult_detail(c.code, c.system_text), c.expected);
}

TEST(StartFailure, AWebErrorStatusIsNamedWhenTheSdkNamesIt) {
  struct Case {
    int status;
    const char* expected;
  };
  // The names end at 18. A status outside the known range, above or below, gives the bare number
  // instead of a wrong name.
  const Case cases[] = {
      {0, "web error status 0 (UNKNOWN)"},
      {9, "web error status 9 (CONNECTION_ABORTED)"},
      {14, "web error status 14 (OPERATION_CANCELED)"},
      {18, "web error status 18 (VALID_PROXY_AUTHENTICATION_REQUIRED)"},
      {19, "web error status 19"},
      {-1, "web error status -1"},
  };
  for (const auto& c : cases) EXPECT_EQ(web_error_detail(c.status), c.expected);
}

TEST(StartFailure, AnExitCodeIsGivenInDecimalAndAsTheStatusCodeItIs) {
  // The same 32 bits read as unsigned: 4294967296 - 1073740760 is 3221226536, which is 0xC0000428.
  EXPECT_EQ(exit_code_detail(-1073740760), "exit code -1073740760 (0xC0000428)");
  EXPECT_EQ(exit_code_detail(1), "exit code 1 (0x00000001)");
  EXPECT_EQ(exit_code_detail(0), "exit code 0 (0x00000000)");
}

TEST(StartFailure, EachCauseHasItsOwnReasonAndBoxAndBothCarryTheDetail) {
  std::set<std::string> reasons;
  std::set<std::string> boxes;
  for (const StartCause cause : all_causes) {
    // The detail is the same for every cause, so any difference between two reasons or two boxes
    // has to come from the cause's own wording.
    const StartFailure failure{cause, "what the system said (0x80004005)", 0x80004005};
    const std::string reason = failure_reason(failure);
    const FailureBox box = failure_box(failure, 10);
    EXPECT_TRUE(contains(reason, failure.detail)) << reason;
    EXPECT_TRUE(contains(box.text, std::string(messages::box_details) + reason)) << box.text;
    // The wording before the detail tells the causes apart.
    reasons.insert(reason.substr(0, reason.size() - failure.detail.size()));
    // Keeps the part before the details heading. The whole text would differ through the reason it
    // quotes, even if two causes shared a headline.
    boxes.insert(box.text.substr(0, box.text.find(messages::box_details)));
  }
  // Only a missing runtime is described by discovery alone, with no wording.
  EXPECT_EQ(reasons.size(), std::size(all_causes));
  // A set drops duplicates, so its size reaches that of the array only if no two causes share a
  // wording.
  EXPECT_EQ(boxes.size(), std::size(all_causes));
}

TEST(StartFailure, TheDownloadPageIsOfferedOnlyWhereInstallingTheRuntimeHelps) {
  struct Case {
    StartCause cause;
    unsigned windows_major;
    bool offered;
    std::string_view headline;
  };
  // A missing runtime is offered for download on Windows 10 and 11, but on major version 6 it gets
  // another headline and no offer. The other causes offer nothing even on Windows 10.
  const Case cases[] = {
      {StartCause::runtime_missing, 10, true, messages::box_runtime_missing},
      {StartCause::runtime_missing, 11, true, messages::box_runtime_missing},
      {StartCause::runtime_missing, 6, false, messages::box_runtime_unavailable},
      {StartCause::environment_failed, 10, false, messages::box_environment_failed},
      {StartCause::controller_failed, 10, false, messages::box_controller_failed},
      {StartCause::navigation_failed, 10, false, messages::box_navigation_failed},
  };
  for (const auto& c : cases) {
    const FailureBox box = failure_box({c.cause, "detail", 0}, c.windows_major);
    EXPECT_EQ(box.offer_download, c.offered) << box.text;
    EXPECT_TRUE(box.text.starts_with(c.headline)) << box.text;
    // The sentence about the download and the flag must agree, or the box would promise something
    // it does not offer.
    EXPECT_EQ(contains(box.text, messages::box_offer_download), c.offered) << box.text;
  }
}

TEST(StartFailure, AUserDataFolderInUseIsSaidOnlyForACreationsInvalidState) {
  struct Case {
    StartCause cause;
    std::uint32_t code;
    bool in_use;
  };
  // The code counts only together with the cause: the same value after a failed navigation, when
  // creation is already over, gets the ordinary headline. Another code in a creation does not
  // trigger it either.
  const Case cases[] = {
      {StartCause::controller_failed, user_data_folder_in_use, true},
      {StartCause::controller_failed, 0x80004005, false},
      {StartCause::environment_failed, user_data_folder_in_use, true},
      {StartCause::environment_failed, 0x80004005, false},
      {StartCause::navigation_failed, user_data_folder_in_use, false},
  };
  for (const auto& c : cases) {
    const FailureBox box = failure_box({c.cause, hresult_detail(c.code, "text"), c.code}, 10);
    EXPECT_EQ(box.text.starts_with(messages::box_user_data_in_use), c.in_use) << box.text;
    EXPECT_FALSE(box.offer_download);
    // Even with the special headline, the box keeps the system's own text and code.
    EXPECT_TRUE(contains(box.text, hresult_detail(c.code, "text"))) << box.text;
  }
}

}  // namespace
}  // namespace quellmar::shell::webview2
