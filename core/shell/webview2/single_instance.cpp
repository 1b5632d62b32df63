// See single_instance.hpp. The mutex is created owned: when the
// first copy ends, however it ends, a waiting start gets it (abandoned or
// released) and goes on as the first. Depends on kernel32 and user32.
#ifdef _WIN32

#include "shell/webview2/single_instance.hpp"

#include <chrono>

#include "build_config.hpp"
#include "shell/messages.hpp"
#include "shell/webview2/state.hpp"

namespace quellmar::shell::webview2 {

namespace {

// How often a waiting start looks for the first copy's window.
constexpr DWORD poll_milliseconds = 200;

std::string seconds_text(std::chrono::seconds seconds) {
  return std::to_string(seconds.count()) + " s";
}

}  // namespace

std::expected<StartRole, StartFailure> SingleInstance::claim() {
  mutex_.reset(::CreateMutexW(nullptr, TRUE, build::instance_mutex));
  // Without a mutex there is nothing to coordinate with: start anyway.
  if (!mutex_.valid() || ::GetLastError() != ERROR_ALREADY_EXISTS) {
    owned_ = mutex_.valid();
    return StartRole::first;
  }
  const auto deadline = std::chrono::steady_clock::now() + hand_over_bound;
  for (;;) {
    if (show_running_window()) {
      mutex_.reset();
      return StartRole::handed_over;
    }
    const DWORD waited = ::WaitForSingleObject(mutex_.get(), poll_milliseconds);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      owned_ = true;
      return StartRole::first;
    }
    if (waited == WAIT_FAILED || std::chrono::steady_clock::now() >= deadline) {
      mutex_.reset();
      return std::unexpected(
          StartFailure{StartCause::other_copy_not_shown,
                       std::string(messages::no_window_within) + seconds_text(hand_over_bound)});
    }
  }
}

void SingleInstance::release() {
  if (owned_) ::ReleaseMutex(mutex_.get());
  owned_ = false;
  mutex_.reset();
}

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
