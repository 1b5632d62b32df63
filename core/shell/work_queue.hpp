// Work handed from any thread to the event-loop thread, without losing or
// merging any: items wait in a queue of their own, in the order pushed, and
// the loop is woken once for all that waits, so the loop's own queue (a
// Windows thread's holds 10,000 posted messages at most) never fills and no
// answer or event to the page is dropped, however far the page falls
// behind. Pure: the wake-up is injected; each backend supplies its own (a
// window message, a GLib idle source).
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace quellmar::shell {

template <class Work>
class WorkQueue {
 public:
  // Asks the loop to call take(); false when it could not be asked.
  using Wake = std::function<bool()>;

  explicit WorkQueue(Wake wake) : wake_(std::move(wake)) {}

  // Queues `work` after everything waiting. Does nothing once closed.
  void push(Work work) {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    items_.push_back(std::move(work));
    // A wake-up that failed is tried again by the next push.
    if (!wake_pending_) wake_pending_ = wake_();
  }

  // Everything waiting, in the order queued; the next push wakes again.
  std::vector<Work> take() {
    std::vector<Work> items;
    const std::lock_guard lock(mutex_);
    wake_pending_ = false;
    items.swap(items_);
    return items;
  }

  // The loop is gone: what waits and what comes later is dropped, since
  // there is no page left to answer.
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
  }

 private:
  Wake wake_;
  std::mutex mutex_;
  std::vector<Work> items_;
  bool wake_pending_ = false;
  bool closed_ = false;
};

}  // namespace quellmar::shell
