// See call_decoding.hpp. Requests come from outside, so they are parsed with
// the nesting bound of json_input.
#include "protocol/call_decoding.hpp"

#include <utility>

#include "protocol/messages.hpp"
#include "text/json_input.hpp"

namespace quellmar::protocol {

namespace {

// The request's id, or nothing when this transport could not answer it.
std::expected<nlohmann::json, std::string> call_id(const nlohmann::json& request, CallIds ids) {
  const auto id = request.find("id");
  if (ids == CallIds::any_value) return id != request.end() ? *id : nlohmann::json(nullptr);
  // The JSON parser stores whole numbers without a sign as unsigned, so 7 passes, while -1, 7.0
  // and "7" do not.
  if (id == request.end() || !id->is_number_unsigned()) {
    return std::unexpected(std::string(messages::no_call_id));
  }
  return *id;
}

}  // namespace

std::expected<DecodedCall, std::string> decode_call(std::string_view text, CallIds ids) {
  auto parsed = text::parse_outside_json(text);
  if (!parsed) return std::unexpected(std::string(messages::not_json));
  nlohmann::json& request = *parsed;
  if (!request.is_object()) return std::unexpected(std::string(messages::not_an_object));
  // The id is read before anything else in the request, because each later fault is returned as a
  // RefusedCall, which needs an id to be answered under.
  auto id = call_id(request, ids);
  if (!id) return std::unexpected(id.error());

  const auto name = request.find("cmd");
  if (name == request.end() || !name->is_string()) {
    return RefusedCall{std::move(*id), std::string(messages::no_command_name)};
  }
  // The id moves into the call here, so a refusal further down must take it from `call.id`; `*id`
  // no longer holds it.
  Call call{std::move(*id), name->get<std::string>(), nlohmann::json::object()};
  const auto args = request.find("args");
  if (args != request.end() && !args->is_null()) {
    if (!args->is_object()) {
      return RefusedCall{std::move(call.id),
                         messages::invalid_args(call.name, "args", "an object")};
    }
    // Moving is possible because `request` refers to the parsed value local to this function,
    // which is not read again.
    call.args = std::move(*args);
  }
  return call;
}

}  // namespace quellmar::protocol
