// Work handed from any thread to the event-loop thread, without losing any:
// items wait in a queue of their own and the loop is woken once for all that
// waits, so the system's message queue (10,000 posted messages at most)
// never fills and no answer to the page is dropped. Consecutive events of
// one kind still waiting are coalesced into the newest (a download's
// progress reports when the page falls behind). Pure: the wake-up is
// injected; the WebView2 backend posts one window message.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quellmar::shell {

template <class Work>
class WorkQueue {
 public:
  // Asks the loop to call take(); false when it could not be asked.
  using Wake = std::function<bool()>;

  explicit WorkQueue(Wake wake) : wake_(std::move(wake)) {}

  // Queues `work`. With a `kind`, it replaces the last item still waiting
  // when that one is of the same kind. Does nothing once closed.
  void push(Work work, std::string kind = {}) {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    if (!kind.empty() && !items_.empty() && items_.back().kind == kind) {
      items_.back().work = std::move(work);
    } else {
      items_.push_back({std::move(kind), std::move(work)});
    }
    // A wake-up that failed is tried again by the next push.
    if (!wake_pending_) wake_pending_ = wake_();
  }

  // Everything waiting, in the order queued; the next push wakes again.
  std::vector<Work> take() {
    std::vector<Item> items;
    {
      const std::lock_guard lock(mutex_);
      wake_pending_ = false;
      items.swap(items_);
    }
    std::vector<Work> work;
    work.reserve(items.size());
    for (auto& item : items) work.push_back(std::move(item.work));
    return work;
  }

  // The loop is gone: what waits and what comes later is dropped, since
  // there is no page left to answer.
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
  }

 private:
  struct Item {
    std::string kind;
    Work work;
  };

  Wake wake_;
  std::mutex mutex_;
  std::vector<Item> items_;
  bool wake_pending_ = false;
  bool closed_ = false;
};

}  // namespace quellmar::shell
