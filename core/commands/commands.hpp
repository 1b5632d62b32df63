// The command layer: the program's three commands (get_context, install,
// launch) and the install-progress event, independent of any window. The
// desktop shell and the headless driver both hand every page call to one
// CommandLayer and deliver its answers and events their own way.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "release/release_config.hpp"

namespace quellmar::commands {

// Where the outcome of one call goes. `answer` is called exactly once per
// handled call: with the JSON answer, or with the failure string. `emit`
// sends one event to every listener. `exit` asks the application to end with
// the given status (a successful launch). All three may be called from any
// thread; the receiver moves them to its own thread if it needs to. Answers
// and payloads are ordered_json because members must be written in
// declaration order (`version` before `location`, `phase` first).
struct CommandSinks {
  std::function<void(std::expected<nlohmann::ordered_json, std::string>)> answer;
  std::function<void(std::string_view event, const nlohmann::ordered_json& payload)> emit;
  std::function<void(int status)> exit;
};

class CommandLayer {
 public:
  explicit CommandLayer(release::ReleaseConfig config);
  ~CommandLayer();
  CommandLayer(const CommandLayer&) = delete;
  CommandLayer& operator=(const CommandLayer&) = delete;

  // Handles one call on the caller's thread (the event loop). Returns false,
  // calling no sink, when `name` is not one of the program's commands, so the
  // caller answers with its own unknown-command text. get_context and install
  // return at once and answer later from a worker; launch answers before it
  // returns.
  bool dispatch(std::string_view name, const nlohmann::json& args, CommandSinks sinks);

  // Blocks until every running get_context and install has answered.
  void wait_for_running();

 private:
  // One per command; each answers through `sinks` as dispatch describes.
  void get_context(CommandSinks sinks);
  void install(const nlohmann::json& args, CommandSinks sinks);
  void launch(const nlohmann::json& args, const CommandSinks& sinks);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quellmar::commands
