// See bridge_protocol.hpp. JSON is written ASCII-only with invalid UTF-8
// replaced, so the text is always a valid script literal whatever a command
// answers.
#include "shell/bridge_protocol.hpp"

namespace quellmar::shell {

namespace {

std::string script_literal(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string receive_call(const std::string& message) {
  return "window." + std::string(receive_function) + "(" + message + ");";
}

}  // namespace

std::string answer_message(std::uint64_t id,
                           const std::expected<nlohmann::ordered_json, std::string>& outcome) {
  nlohmann::ordered_json message = {{"kind", "answer"}, {"id", id}, {"ok", outcome.has_value()}};
  message["value"] = outcome ? *outcome : nlohmann::ordered_json(outcome.error());
  return script_literal(message);
}

std::string event_message(std::string_view event, const nlohmann::ordered_json& payload) {
  return script_literal({{"kind", "event"}, {"event", event}, {"payload", payload}});
}

std::string answer_script(std::uint64_t id,
                          const std::expected<nlohmann::ordered_json, std::string>& outcome) {
  return receive_call(answer_message(id, outcome));
}

std::string event_script(std::string_view event, const nlohmann::ordered_json& payload) {
  return receive_call(event_message(event, payload));
}

}  // namespace quellmar::shell
