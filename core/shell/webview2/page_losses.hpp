// How often the page may be lost and loaded again before the program gives
// up. The page is lost when its render process exits or its navigation
// fails (not when it is cancelled): either way the runtime's error page,
// or nothing, stands in the frameless window, and loading the page again
// brings it back after a single crash. A renderer that dies at every load
// (an antivirus injecting itself, exit code STATUS_INVALID_IMAGE_HASH) or a
// page that cannot be served would make that a loop without end, each turn
// leaving a crash dump in the data folder. Pure, so that every host tests
// the rule.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace quellmar::shell::webview2 {

// The third loss within a minute ends the program. One loss, or two, is
// what a reload is for; a third within a minute means the page is lost at
// every load (each turn takes about a second), and one more reload would
// only add a crash dump. A minute is long against one turn and short
// against an installation (minutes): two crashes far apart never add up.
inline constexpr std::size_t page_losses_allowed = 3;
inline constexpr std::chrono::seconds page_loss_window{60};

class PageLosses {
 public:
  using Clock = std::chrono::steady_clock;

  // The page was lost at `at`, no earlier than the loss before: true while
  // it may be loaded again, false once this is the third loss within the
  // window.
  bool may_reload_after(Clock::time_point at);

 private:
  // The latest losses, oldest first; `count_` of them are filled.
  std::array<Clock::time_point, page_losses_allowed> latest_{};
  std::size_t count_ = 0;
};

}  // namespace quellmar::shell::webview2
