// See page_losses.hpp.
#include "shell/webview2/page_losses.hpp"

#include <algorithm>

namespace quellmar::shell::webview2 {

bool PageLosses::may_reload_after(Clock::time_point at) {
  if (count_ == latest_.size()) {
    std::ranges::rotate(latest_, latest_.begin() + 1);
    --count_;
  }
  latest_[count_++] = at;
  // Losses at 0, 30 and 59 s refuse the reload; at 0, 30 and 60 s the span reaches the window and
  // allows it.
  return count_ < latest_.size() || at - latest_.front() >= page_loss_window;
}

}  // namespace quellmar::shell::webview2
