// Reading a call's arguments, with one wording for every refusal: the
// command, the argument key and what it must be (messages::invalid_args).
// Pure.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "install/records.hpp"
#include "protocol/call.hpp"

namespace quellmar::protocol {

// The argument `key` as a string.
std::expected<std::string, std::string> string_arg(const Call& call, std::string_view key);

// The argument `key` as a string, or nothing when it is absent or null.
std::expected<std::optional<std::string>, std::string> optional_string_arg(const Call& call,
                                                                           std::string_view key);

// The argument `key` as the wizard's Options. Strict: every member required,
// each with exactly its JSON type, checked in declaration order so that the
// first member at fault is named (`options.checkUpdates`); unknown members
// are ignored.
std::expected<install::Options, std::string> options_arg(const Call& call, std::string_view key);

}  // namespace quellmar::protocol
