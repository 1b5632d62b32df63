// Why a start of the WebView2 window failed, or the window had to close
// once it was up, and what the person is told: the causes, the reason text
// for the standard error stream and the message box for each cause. Pure text rules, so that every
// host can test them; the backend fills in what the system said.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/start_gate.hpp"

namespace quellmar::shell::webview2 {

enum class StartCause {
  runtime_missing,  // none found, or older than the program needs
  user_data_folder,
  environment_failed,
  environment_timed_out,
  window_failed,
  controller_failed,
  controller_timed_out,
  navigation_failed,
  navigation_timed_out,
  page_silent,  // loaded, but its script never called the program
  browser_exited_starting,
  browser_exited,  // after the window was shown: the program ends too
  renderer_exits,  // the page lost to its render process too often
};

struct StartFailure {
  StartCause cause = StartCause::environment_failed;
  // The lower layer's description: the system's text with the HRESULT, the
  // web error status, or what discovery found.
  std::string detail;
  // The HRESULT, for the causes that have one; 0 otherwise.
  std::uint32_t code = 0;
};

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): the answer of environment or
// controller creation when another process uses the user data folder with
// other options (and of controller creation when a runtime update removed
// the environment's version).
inline constexpr std::uint32_t user_data_folder_in_use = 0x8007139F;

// "system text (0x8007139F)", or the code alone when the system has no text.
std::string hresult_detail(std::uint32_t code, std::string_view system_text);

// "web error status 9 (CONNECTION_ABORTED)" for a COREWEBVIEW2_WEB_ERROR_STATUS.
std::string web_error_detail(int status);

// "exit code -1073740760 (0xC0000428)" for a process's exit code; the hex
// form is how Windows' status codes are looked up.
std::string exit_code_detail(int code);

// The reason on the standard error stream: the cause's wording, then the detail.
std::string failure_reason(const StartFailure& failure);

struct FailureBox {
  std::string text;
  // Ask whether to open Microsoft's download page (a yes/no box).
  bool offer_download = false;
};

// The box for `failure`. The runtime's download page is offered only when
// the runtime is missing and installing it can help: Windows 7, 8 and 8.1
// (major version below 10) get no runtime the program can use.
FailureBox failure_box(const StartFailure& failure, unsigned windows_major_version);

}  // namespace quellmar::shell::webview2
