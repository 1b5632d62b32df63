// Reading a call's arguments, with one wording for every refusal: the
// command, the argument key and what it must be (messages::invalid_args).
// Pure.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/call.hpp"

namespace quellmar::protocol {

// The argument `key` as a string.
std::expected<std::string, std::string> string_arg(const Call& call, std::string_view key);

// The argument `key` as a string, or nothing when it is absent or null.
std::expected<std::optional<std::string>, std::string> optional_string_arg(const Call& call,
                                                                           std::string_view key);

// The argument `key` as a JSON object, whose members are then read with the
// two functions below; the object stays owned by `call`.
std::expected<const nlohmann::json*, std::string> object_arg(const Call& call,
                                                             std::string_view key);

// The member `member` of the object argument `key` (from object_arg) as a
// string, or as a boolean: present and of exactly that JSON type. A refusal
// names the member at fault as `key.member`.
std::expected<std::string, std::string> string_member(const Call& call, std::string_view key,
                                                      const nlohmann::json& object,
                                                      std::string_view member);
std::expected<bool, std::string> boolean_member(const Call& call, std::string_view key,
                                                const nlohmann::json& object,
                                                std::string_view member);

}  // namespace quellmar::protocol
