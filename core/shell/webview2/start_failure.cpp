// See start_failure.hpp. Depends on nothing of the program but the
// shell's messages.
#include "shell/webview2/start_failure.hpp"

#include <array>
#include <cstdio>
#include <utility>

#include "shell/messages.hpp"

namespace quellmar::shell::webview2 {

namespace {

// The last Windows release with no runtime new enough is 8.1 (6.3).
constexpr unsigned first_windows_with_runtime = 10;

// COREWEBVIEW2_WEB_ERROR_STATUS, in the SDK's order.
constexpr std::array<std::string_view, 19> web_error_names{
    "UNKNOWN",
    "CERTIFICATE_COMMON_NAME_IS_INCORRECT",
    "CERTIFICATE_EXPIRED",
    "CLIENT_CERTIFICATE_CONTAINS_ERRORS",
    "CERTIFICATE_REVOKED",
    "CERTIFICATE_IS_INVALID",
    "SERVER_UNREACHABLE",
    "TIMEOUT",
    "ERROR_HTTP_INVALID_SERVER_RESPONSE",
    "CONNECTION_ABORTED",
    "CONNECTION_RESET",
    "DISCONNECTED",
    "CANNOT_CONNECT",
    "HOST_NAME_NOT_RESOLVED",
    "OPERATION_CANCELED",
    "REDIRECT_FAILED",
    "UNEXPECTED_ERROR",
    "VALID_AUTHENTICATION_CREDENTIALS_REQUIRED",
    "VALID_PROXY_AUTHENTICATION_REQUIRED",
};

// `reason` begins the text that failure_reason returns; `box` is the headline the person reads.
struct CauseTexts {
  std::string_view reason;
  std::string_view box;
};

CauseTexts texts_for(StartCause cause) {
  namespace m = messages;
  // There is no default case, so a compiler that checks enum switches can point out a cause added
  // without texts.
  switch (cause) {
    case StartCause::runtime_missing:
      return {"", m::box_runtime_missing};
    case StartCause::user_data_folder:
      return {m::user_data_folder_unusable, m::box_user_data_folder};
    case StartCause::environment_failed:
      return {m::environment_failed, m::box_environment_failed};
    case StartCause::environment_timed_out:
      return {m::environment_timed_out, m::box_environment_timed_out};
    case StartCause::window_failed:
      return {m::window_failed, m::box_window_failed};
    case StartCause::controller_failed:
      return {m::controller_failed, m::box_controller_failed};
    case StartCause::controller_timed_out:
      return {m::controller_timed_out, m::box_controller_timed_out};
    case StartCause::navigation_failed:
      return {m::navigation_failed, m::box_navigation_failed};
    case StartCause::navigation_timed_out:
      return {m::navigation_timed_out, m::box_navigation_timed_out};
    case StartCause::page_silent:
      return {m::page_silent, m::box_page_silent};
    case StartCause::browser_exited_starting:
      return {m::browser_exited_starting, m::box_browser_exited_starting};
    case StartCause::browser_exited:
      return {m::browser_exited, m::box_browser_exited};
    case StartCause::renderer_exits:
      return {m::renderer_exits, m::box_renderer_exits};
  }
  // Reached only by a value that matches no case; it gets the texts of a failed environment, so a
  // box always has a headline.
  return {m::environment_failed, m::box_environment_failed};
}

}  // namespace

// Code 0x80004005 with the text "Unspecified error" gives "Unspecified error (0x80004005)";
// without a text the number stands alone. It takes ten characters and a terminator, which fit the
// buffer of 16.
std::string hresult_detail(std::uint32_t code, std::string_view system_text) {
  std::array<char, 16> hex{};
  std::snprintf(hex.data(), hex.size(), "0x%08X", static_cast<unsigned>(code));
  if (system_text.empty()) return hex.data();
  return std::string(system_text) + " (" + hex.data() + ")";
}

std::string web_error_detail(int status) {
  std::string text = "web error status " + std::to_string(status);
  // The status is an index into web_error_names, so the order of that table must not change.
  // Status 7 gives "web error status 7 (TIMEOUT)"; a negative one, or 19 and above, is reported by
  // number only.
  if (status >= 0 && static_cast<std::size_t>(status) < web_error_names.size()) {
    text += " (" + std::string(web_error_names[static_cast<std::size_t>(status)]) + ")";
  }
  return text;
}

std::string exit_code_detail(int code) {
  // Windows exit codes are often NTSTATUS values, negative as an int. The cast keeps the bits, so
  // -1073740760 also appears as 0xC0000428, the form in which such codes are listed.
  return "exit code " + std::to_string(code) + " (" +
         hresult_detail(static_cast<std::uint32_t>(code), "") + ")";
}

std::string failure_reason(const StartFailure& failure) {
  // Discovery's own description says what was missing or too old.
  return std::string(texts_for(failure.cause).reason) + failure.detail;
}

// Starts from the headline of the cause and replaces it in two cases: no runtime can be offered
// for this Windows, or the data folder is in use.
FailureBox failure_box(const StartFailure& failure, unsigned windows_major_version) {
  std::string_view headline = texts_for(failure.cause).box;
  bool offer_download = false;
  if (failure.cause == StartCause::runtime_missing) {
    // Major version 10 offers the download; 6 does not, and gets a headline saying so instead of
    // an offer that could not help.
    offer_download = windows_major_version >= first_windows_with_runtime;
    if (!offer_download) headline = messages::box_runtime_unavailable;
  } else if ((failure.cause == StartCause::environment_failed ||
              failure.cause == StartCause::controller_failed) &&
             failure.code == user_data_folder_in_use) {
    // Creating the environment and creating the controller can both report this code, so both are
    // checked; under another cause the code leaves the headline alone.
    headline = messages::box_user_data_in_use;
  }
  std::string text =
      std::string(headline) + std::string(messages::box_details) + failure_reason(failure);
  // The offer comes last, after the details, and the returned flag tells the caller that the text
  // contains it.
  if (offer_download) text += "\n\n" + std::string(messages::box_offer_download);
  return {std::move(text), offer_download};
}

}  // namespace quellmar::shell::webview2
