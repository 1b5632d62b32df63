// The wire form of the page bridge: the message a page call posts to the
// native side, and the scripts that carry answers and events back. Pure; the
// backend moves the texts, this file decides their shape.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace quellmar::shell {

// Name of the script message handler the bridge script posts to.
inline constexpr std::string_view message_handler_name = "quellmar";

struct BridgeCall {
  std::uint64_t id = 0;
  std::string command;
  nlohmann::json args;  // always an object
};

// A call that names its id but cannot run as sent (no command name, or
// arguments that are not an object). It is answered at once with `reason`,
// so the page's promise never stays pending.
struct RefusedCall {
  std::uint64_t id = 0;
  std::string reason;
};

using DecodedCall = std::variant<BridgeCall, RefusedCall>;

// Decodes one posted message: {"id": n, "cmd": "...", "args": {...}}. A
// missing or null `args` is an empty object. A message with a usable id
// always decodes, to the call or to its refusal. Fails with a description
// only when there is no id to answer; such a message is dropped.
std::expected<DecodedCall, std::string> parse_call(std::string_view message);

// The message, as JSON text, that settles call `id` in the page: resolves
// with the JSON value or rejects with the failure string. For a backend that
// posts messages to the page (WebView2).
std::string answer_message(std::uint64_t id,
                           const std::expected<nlohmann::ordered_json, std::string>& outcome);

// The message, as JSON text, that hands one event to the page's listeners of
// `event`.
std::string event_message(std::string_view event, const nlohmann::ordered_json& payload);

// The same two messages as scripts that deliver them, for a backend that runs
// scripts in the page (WebKitGTK).
std::string answer_script(std::uint64_t id,
                          const std::expected<nlohmann::ordered_json, std::string>& outcome);
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace quellmar::shell
