// See arguments.hpp.
#include "protocol/arguments.hpp"

#include "protocol/messages.hpp"

namespace quellmar::protocol {

std::expected<std::string, std::string> string_arg(const Call& call, std::string_view key) {
  const auto found = call.args.find(key);
  if (found == call.args.end() || !found->is_string()) {
    return std::unexpected(messages::invalid_args(call.name, key, "a string"));
  }
  return found->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_string_arg(const Call& call,
                                                                           std::string_view key) {
  const auto found = call.args.find(key);
  if (found == call.args.end() || found->is_null()) return std::nullopt;
  if (!found->is_string())
    return std::unexpected(messages::invalid_args(call.name, key, "a string"));
  return found->get<std::string>();
}

}  // namespace quellmar::protocol
