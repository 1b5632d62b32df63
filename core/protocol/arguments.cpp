// See arguments.hpp.
#include "protocol/arguments.hpp"

#include "protocol/messages.hpp"

namespace quellmar::protocol {
namespace {

using nlohmann::json;

// A member of an object argument that is missing or of another type.
std::string invalid_member(const Call& call, std::string_view key, std::string_view member,
                           std::string_view expected) {
  std::string path(key);
  path.append(".").append(member);
  return messages::invalid_args(call.name, path, expected);
}

std::expected<bool, std::string> boolean_member(const json& object, std::string_view member,
                                                const Call& call, std::string_view key) {
  const auto found = object.find(member);
  if (found == object.end() || !found->is_boolean()) {
    return std::unexpected(invalid_member(call, key, member, "a boolean"));
  }
  return found->get<bool>();
}

}  // namespace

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

std::expected<install::Options, std::string> options_arg(const Call& call, std::string_view key) {
  const auto found = call.args.find(key);
  if (found == call.args.end() || !found->is_object()) {
    return std::unexpected(messages::invalid_args(call.name, key, "an object"));
  }
  const json& object = *found;
  install::Options options;
  const auto dir = object.find("dir");
  if (dir == object.end() || !dir->is_string()) {
    return std::unexpected(invalid_member(call, key, "dir", "a string"));
  }
  options.dir = dir->get<std::string>();
  auto desktop = boolean_member(object, "desktopShortcut", call, key);
  if (!desktop) return std::unexpected(desktop.error());
  auto start_menu = boolean_member(object, "startMenuShortcut", call, key);
  if (!start_menu) return std::unexpected(start_menu.error());
  auto check_updates = boolean_member(object, "checkUpdates", call, key);
  if (!check_updates) return std::unexpected(check_updates.error());
  options.desktop_shortcut = *desktop;
  options.start_menu_shortcut = *start_menu;
  options.check_updates = *check_updates;
  return options;
}

}  // namespace quellmar::protocol
