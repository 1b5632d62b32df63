// Replies for tests that record every call in order, as text:
// "event install-progress {…}", "ok …", "err …", "exit N". Shared ownership,
// so a worker that outlives its test still writes somewhere valid. And the
// way tests call a command: through a router, as the window and the driver
// do.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.hpp"

namespace quellmar::test {

class CommandRecorder : public std::enable_shared_from_this<CommandRecorder> {
 public:
  static std::shared_ptr<CommandRecorder> make() { return std::make_shared<CommandRecorder>(); }

  protocol::Replies replies() {
    auto self = shared_from_this();
    return protocol::Replies{
        .answer =
            [self](protocol::Outcome outcome) {
              self->add(outcome ? "ok " + outcome->dump() : "err " + outcome.error(), true);
            },
        .emit =
            [self](std::string_view event, const nlohmann::ordered_json& payload) {
              self->add("event " + std::string(event) + " " + payload.dump(), false);
            },
        .exit = [self](int status) { self->add("exit " + std::to_string(status), false); },
    };
  }

  // Waits until `count` answers arrived; false on time-out.
  bool wait_for_answers(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return answers_ >= count; });
  }

  // Waits until `count` calls of any kind (answers, events, exits) arrived.
  bool wait_for_calls(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::thread::id answer_thread() const {
    std::lock_guard lock(mutex_);
    return answer_thread_;
  }

 private:
  void add(std::string call, bool is_answer) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (is_answer) {
      ++answers_;
      answer_thread_ = std::this_thread::get_id();
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::size_t answers_ = 0;
  std::thread::id answer_thread_;
};

// Routes the call `name` with `args` to the layer's commands.
inline void call(commands::CommandLayer& layer, std::string_view name, nlohmann::json args,
                 protocol::Replies replies) {
  const protocol::Router router(layer.routes());
  router.route(protocol::Call{1, std::string(name), std::move(args)}, std::move(replies));
}

}  // namespace quellmar::test
