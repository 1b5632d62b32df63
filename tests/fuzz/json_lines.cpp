// Fuzz target: the request decoder of quellmar-cmd, which reads whatever its
// client writes on standard input. The command layer is replaced, at link
// time, by one whose routes decode each command's arguments with the real
// decoders and answer at once instead of installing or starting anything;
// the framing, the request decoding, the routing and the answer lines are
// the program's own.
// Every non-blank input line must get exactly one answer line, and every
// output line must be one JSON object.
#include "commands/json_lines.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.hpp"
#include "commands/records_json.hpp"
#include "protocol/arguments.hpp"

namespace quellmar::commands {

struct CommandLayer::State {};

CommandLayer::CommandLayer(release::ReleaseConfig) : state_(std::make_unique<State>()) {}
CommandLayer::~CommandLayer() = default;
void CommandLayer::wait_for_running() {}

std::vector<protocol::Route> CommandLayer::routes() {
  using protocol::Call;
  using protocol::Replies;
  return {
      {contract::command::get_context, protocol::Grant::not_needed,
       [](const Call&, Replies replies) { replies.answer(to_json(install::InstallContext{})); }},
      {contract::command::install, protocol::Grant::not_needed,
       [](const Call& call, Replies replies) {
         auto options = options_arg(call, "options");
         if (!options) {
           replies.answer(std::unexpected(options.error()));
           return;
         }
         replies.emit(contract::event::install_progress, to_json(install::InstallProgress{}));
         replies.answer(nlohmann::ordered_json(options->dir));
       }},
      {contract::command::launch, protocol::Grant::not_needed,
       [](const Call& call, Replies replies) {
         auto dir = protocol::string_arg(call, "dir");
         replies.answer(dir ? protocol::Outcome(*dir) : std::unexpected(dir.error()));
       }},
  };
}

}  // namespace quellmar::commands

namespace {

// The lines std::getline hands out, less those serve_json_lines skips.
std::size_t request_lines(std::string_view input) {
  std::size_t count = 0;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) ++count;
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  quellmar::commands::CommandLayer layer(quellmar::release::ReleaseConfig{});
  std::istringstream stream(input);
  const int status = quellmar::commands::serve_json_lines(
      layer, stream, [&lines](std::string_view line) { lines.emplace_back(line); });
  if (status != 0) std::abort();

  std::size_t answers = 0;
  for (const auto& line : lines) {
    const auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) std::abort();
    if (value.contains("event")) continue;
    if (!value.contains("id") || value.contains("ok") == value.contains("err")) std::abort();
    ++answers;
  }
  if (answers != request_lines(input)) std::abort();
  return 0;
}
