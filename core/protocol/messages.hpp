// The texts a caller gets back when its call cannot run as sent: a request
// that does not decode, arguments of the wrong form, a name nobody handles,
// a caller or an operation that is not allowed. The same for the page and
// for the headless driver.
#pragma once

#include <string>
#include <string_view>

namespace quellmar::protocol::messages {

inline constexpr std::string_view not_json = "malformed request: the line is not one JSON value";
inline constexpr std::string_view not_an_object =
    "malformed request: the line is not a JSON object";
inline constexpr std::string_view no_call_id =
    "malformed request: `id` must be an unsigned integer";
inline constexpr std::string_view no_command_name = "malformed request: `cmd` must be a string";

// "invalid args for install: `options.dir` must be a string"; `key` is the
// argument (or `options.member`), `expected` what it must be ("a string").
inline std::string invalid_args(std::string_view command, std::string_view key,
                                std::string_view expected) {
  std::string text = "invalid args for ";
  text.append(command).append(": `").append(key).append("` must be ").append(expected);
  return text;
}

inline std::string unknown_command(std::string_view name) {
  std::string text = "unknown command `";
  text.append(name).append("`");
  return text;
}

inline std::string not_allowed(std::string_view name) {
  std::string text = "not allowed: ";
  text.append(name);
  return text;
}

inline std::string not_allowed_from(std::string_view origin, std::string_view name) {
  std::string text = "not allowed from ";
  text.append(origin).append(": ").append(name);
  return text;
}

}  // namespace quellmar::protocol::messages
