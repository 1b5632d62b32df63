// The command layer (see commands.hpp): routes the three commands, runs
// get_context and install on worker threads of their own, turns progress
// reports into install-progress events and runs launch on the caller's
// thread. Uses the engine (context, pipeline, launcher) and records_json.
//
// No lock: every worker owns copies of what it needs (the replies, the release
// configuration through a shared pointer). One installation at a time is the
// pipeline's rule, kept across processes.
#include "commands/commands.hpp"

#include <atomic>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "commands/messages.hpp"
#include "commands/records_json.hpp"
#include "install/context.hpp"
#include "install/launcher.hpp"
#include "install/pipeline.hpp"
#include "page_contract.hpp"
#include "protocol/arguments.hpp"

namespace quellmar::commands {
namespace {

std::string fault_description(std::exception_ptr fault) {
  try {
    std::rethrow_exception(std::move(fault));
  } catch (const std::exception& error) {
    return std::string(messages::worker_fault) + error.what();
  } catch (...) {
    return std::string(messages::worker_fault) + std::string(messages::unknown_fault);
  }
}

// The receiver writes the answer as JSON text; an answer it could not write
// (text that is not UTF-8, say) becomes the encoder's message instead.
std::expected<nlohmann::ordered_json, std::string> encodable(nlohmann::ordered_json value) {
  try {
    (void)value.dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  return value;
}

// One running worker as the dispatching thread tracks it.
struct Worker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

}  // namespace

struct CommandLayer::State {
  std::shared_ptr<const release::ReleaseConfig> config;
  // Touched only on the dispatching thread.
  std::vector<Worker> workers;

  // Starts `work` on a thread of its own. The work must own everything it
  // touches, because the thread may outlive this layer (see ~CommandLayer).
  template <typename Work>
  void start(Work work) {
    reap_finished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), finished]() mutable {
      work();
      finished->store(true);
    });
    workers.push_back(Worker{std::move(thread), std::move(finished)});
  }

  void reap_finished() {
    std::erase_if(workers, [](Worker& worker) {
      if (!worker.finished->load()) return false;
      worker.thread.join();  // its work is done; only the return is left
      return true;
    });
  }
};

CommandLayer::CommandLayer(release::ReleaseConfig config) : state_(std::make_unique<State>()) {
  state_->config = std::make_shared<const release::ReleaseConfig>(std::move(config));
}

// Closing the window may end the program while an installation waits on a
// stalled server or a setup program that never exits; joining would hang
// the exit. The workers own all they use, so they are let go instead and end
// with the process.
CommandLayer::~CommandLayer() {
  for (auto& worker : state_->workers) worker.thread.detach();
}

void CommandLayer::wait_for_running() {
  for (auto& worker : state_->workers) worker.thread.join();
  state_->workers.clear();
}

std::vector<protocol::Route> CommandLayer::routes() {
  using protocol::Call;
  using protocol::Replies;
  return {
      // Arguments are ignored: get_context takes none.
      {contract::command::get_context, protocol::Grant::not_needed,
       [this](const Call&, Replies replies) { get_context(std::move(replies)); }},
      {contract::command::install, protocol::Grant::not_needed,
       [this](const Call& call, Replies replies) { install(call, std::move(replies)); }},
      {contract::command::launch, protocol::Grant::not_needed,
       [this](const Call& call, const Replies& replies) { launch(call, replies); }},
  };
}

void CommandLayer::get_context(protocol::Replies replies) {
  auto report_fault = [] {
    // No failure answer exists for get_context; the call stays unanswered
    // and the rest of the program carries on.
    std::cerr << messages::context_query_failed << fault_description(std::current_exception())
              << '\n';
  };
  auto work = [config = state_->config, replies = std::move(replies), report_fault] {
    try {
      replies.answer(encodable(to_json(install::query_install_context(*config))));
    } catch (...) {
      report_fault();
    }
  };
  try {
    state_->start(std::move(work));
  } catch (...) {
    report_fault();
  }
}

void CommandLayer::install(const protocol::Call& call, protocol::Replies replies) {
  auto options = options_arg(call, contract::install_args::options);
  if (!options) {
    replies.answer(std::unexpected(options.error()));
    return;
  }
  // A second installation while one runs is refused by the pipeline's own
  // lock, which also keeps out other processes.
  auto work = [config = state_->config, replies, options = std::move(*options)] {
    const install::ReportProgress report = [&replies](const install::InstallProgress& progress) {
      try {
        replies.emit(contract::event::install_progress, to_json(progress));
      } catch (...) {  // NOLINT(bugprone-empty-catch)
        // An event that cannot be sent is dropped; the run goes on.
      }
    };
    std::expected<std::string, std::string> outcome;
    try {
      outcome = install::run_installation(*config, options, report);
    } catch (...) {
      outcome = std::unexpected(fault_description(std::current_exception()));
    }
    try {
      replies.answer(outcome ? encodable(nlohmann::ordered_json(*outcome))
                             : std::unexpected(outcome.error()));
    } catch (...) {  // NOLINT(bugprone-empty-catch)
      // A receiver that cannot take the answer leaves nobody to tell.
    }
  };
  try {
    state_->start(std::move(work));
  } catch (...) {
    replies.answer(std::unexpected(fault_description(std::current_exception())));
  }
}

void CommandLayer::launch(const protocol::Call& call, const protocol::Replies& replies) {
  auto dir = protocol::string_arg(call, contract::launch_args::dir);
  if (!dir) {
    replies.answer(std::unexpected(dir.error()));
    return;
  }
  if (auto started = install::start_launcher(*dir); !started) {
    replies.answer(std::unexpected(started.error()));
    return;
  }
  replies.exit(0);
  replies.answer(nlohmann::ordered_json(nullptr));
}

}  // namespace quellmar::commands
