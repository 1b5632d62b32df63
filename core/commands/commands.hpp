// The command layer: the program's three commands (get_context, install,
// launch) and the install-progress event, independent of any window; their
// names, arguments and records are those of the page contract
// (page_contract.hpp). The
// desktop shell and the headless driver both route every call through the
// layer's routes and deliver its answers and events their own way.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "protocol/router.hpp"
#include "release/release_config.hpp"

namespace quellmar::commands {

class CommandLayer {
 public:
  explicit CommandLayer(release::ReleaseConfig config);
  ~CommandLayer();
  CommandLayer(const CommandLayer&) = delete;
  CommandLayer& operator=(const CommandLayer&) = delete;

  // The three commands, for the caller's router; their handlers use this
  // layer, which must outlive them. Each runs on the router's thread (the
  // event loop): get_context and install return at once and answer later
  // from a worker; launch answers before it returns.
  std::vector<protocol::Route> routes();

  // Blocks until every running get_context and install has answered.
  void wait_for_running();

 private:
  // One per command; each answers through `replies` as routes() describes.
  void get_context(protocol::Replies replies);
  void install(const protocol::Call& call, protocol::Replies replies);
  void launch(const protocol::Call& call, const protocol::Replies& replies);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quellmar::commands
