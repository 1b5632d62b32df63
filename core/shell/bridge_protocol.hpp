// The wire form of the page bridge on its way back: the messages and
// scripts that carry answers and events to the page (a page call is decoded
// by protocol/call_decoding). Pure; the backend moves the texts, this file
// decides their shape.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quellmar::shell {

// Name of the script message handler the bridge script posts to (WebKitGTK).
inline constexpr std::string_view message_handler_name = "quellmar";

// The page's function, defined by the bridge script, that takes one message
// from the native side when the backend runs scripts in the page.
inline constexpr std::string_view receive_function = "__QUELLMAR_RECEIVE__";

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
