// See arguments.hpp.
#include "protocol/arguments.hpp"

#include "protocol/messages.hpp"

namespace quellmar::protocol {
namespace {

// A member of an object argument that is missing or of another type.
std::string invalid_member(const Call& call, std::string_view key, std::string_view member,
                           std::string_view expected) {
  std::string path(key);
  path.append(".").append(member);
  return messages::invalid_args(call.name, path, expected);
}

}  // namespace

// An empty string is accepted; a caller that needs some text must check for that itself.
std::expected<std::string, std::string> string_arg(const Call& call, std::string_view key) {
  const auto found = call.args.find(key);
  // The end test comes first because the iterator may be dereferenced only when the key was found.
  if (found == call.args.end() || !found->is_string()) {
    return std::unexpected(messages::invalid_args(call.name, key, "a string"));
  }
  return found->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_string_arg(const Call& call,
                                                                           std::string_view key) {
  const auto found = call.args.find(key);
  if (found == call.args.end() || found->is_null()) return std::nullopt;
  // A value of another type is a refusal, not an absence: the number 5 fails here, while null has
  // already returned nothing.
  if (!found->is_string())
    return std::unexpected(messages::invalid_args(call.name, key, "a string"));
  return found->get<std::string>();
}

std::expected<const nlohmann::json*, std::string> object_arg(const Call& call,
                                                             std::string_view key) {
  const auto found = call.args.find(key);
  // Null is refused like any other type; only optional_string_arg treats it as absent.
  if (found == call.args.end() || !found->is_object()) {
    return std::unexpected(messages::invalid_args(call.name, key, "an object"));
  }
  // Points into `call.args` without a copy, so it is valid only while the call lives and that
  // member is neither removed nor replaced.
  return &*found;
}

// `key` serves only the wording of a refusal; the lookup is in `object` alone. The two must belong
// together, or the message names the wrong path.
std::expected<std::string, std::string> string_member(const Call& call, std::string_view key,
                                                      const nlohmann::json& object,
                                                      std::string_view member) {
  const auto found = object.find(member);
  if (found == object.end() || !found->is_string()) {
    return std::unexpected(invalid_member(call, key, member, "a string"));
  }
  return found->get<std::string>();
}

std::expected<bool, std::string> boolean_member(const Call& call, std::string_view key,
                                                const nlohmann::json& object,
                                                std::string_view member) {
  const auto found = object.find(member);
  // Nothing is converted: 0, 1, "true" and null are all refused. The test also keeps get<bool>
  // below from throwing on another type.
  if (found == object.end() || !found->is_boolean()) {
    return std::unexpected(invalid_member(call, key, member, "a boolean"));
  }
  return found->get<bool>();
}

}  // namespace quellmar::protocol
