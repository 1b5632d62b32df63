// See bridge_protocol.hpp. JSON is written ASCII-only with invalid UTF-8
// replaced, so the text is always a valid script literal whatever a command
// answers.
#include "shell/bridge_protocol.hpp"

#include "text/json_input.hpp"

namespace quellmar::shell {

namespace {

std::string script_literal(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string receive_call(const std::string& message) {
  return "window.__QUELLMAR_RECEIVE__(" + message + ");";
}

}  // namespace

std::expected<DecodedCall, std::string> parse_call(std::string_view message) {
  auto parsed = text::parse_outside_json(message);
  if (!parsed || !parsed->is_object()) {
    return std::unexpected("bridge message is not a JSON object");
  }
  nlohmann::json& value = *parsed;
  const auto id = value.find("id");
  if (id == value.end() || !id->is_number_unsigned()) {
    return std::unexpected("bridge message has no call id");
  }
  const auto call_id = id->get<std::uint64_t>();
  const auto command = value.find("cmd");
  if (command == value.end() || !command->is_string()) {
    return RefusedCall{call_id, "invalid bridge call: no command name"};
  }
  BridgeCall call{call_id, command->get<std::string>(), nlohmann::json::object()};
  const auto args = value.find("args");
  if (args != value.end() && !args->is_null()) {
    if (!args->is_object()) {
      return RefusedCall{call_id, "invalid args for command `" + call.command +
                                      "`: invalid type: " + args->type_name() +
                                      ", expected an object"};
    }
    call.args = std::move(*args);
  }
  return call;
}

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
