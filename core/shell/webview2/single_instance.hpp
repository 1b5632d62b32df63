// One installer per user session (people double-click twice): the first
// start owns the session's mutex for as long as it lives; a later start hands
// over only to a window that is shown, waits while the first copy is still
// starting, and becomes the first when that copy ends. Windows only.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <expected>

#include "platform/win32_handle.hpp"
#include "shell/single_instance.hpp"
#include "shell/webview2/start_failure.hpp"

namespace quellmar::shell::webview2 {

class SingleInstance {
 public:
  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance() { release(); }

  // Claims the mutex, or brings the shown window of the copy that holds it
  // to the front. Waits up to hand_over_bound for the other copy to show its
  // window or end; fails as other_copy_not_shown when it does neither.
  std::expected<StartRole, StartFailure> claim();

  // Lets a later start become the first: called before a failing start
  // shows its box, so that the box does not hold up the next start.
  void release();

 private:
  platform::win32::UniqueHandle mutex_;
  bool owned_ = false;
};

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
