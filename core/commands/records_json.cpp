// JSON form of the records (see records_json.hpp). Uses nlohmann::json.
#include "commands/records_json.hpp"

#include "protocol/messages.hpp"

namespace quellmar::commands {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

const char* phase_name(install::InstallProgress::Phase phase) {
  switch (phase) {
    case install::InstallProgress::Phase::downloading:
      return "downloading";
    case install::InstallProgress::Phase::verifying:
      return "verifying";
    case install::InstallProgress::Phase::installing:
      return "installing";
    case install::InstallProgress::Phase::finishing:
      return "finishing";
  }
  return "downloading";
}

// A member of the Options object that is missing or of another type.
std::string invalid_member(const protocol::Call& call, std::string_view key,
                           std::string_view member, std::string_view expected) {
  std::string path(key);
  path.append(".").append(member);
  return protocol::messages::invalid_args(call.name, path, expected);
}

std::expected<bool, std::string> boolean_member(const json& object, std::string_view member,
                                                const protocol::Call& call, std::string_view key) {
  const auto found = object.find(member);
  if (found == object.end() || !found->is_boolean()) {
    return std::unexpected(invalid_member(call, key, member, "a boolean"));
  }
  return found->get<bool>();
}

}  // namespace

ordered_json to_json(const install::InstallContext& context) {
  ordered_json object = ordered_json::object();
  object["defaultDir"] = context.default_dir;
  if (context.installed) {
    ordered_json installed = ordered_json::object();
    installed["version"] = context.installed->version;
    installed["location"] = context.installed->location;
    object["installed"] = std::move(installed);
  } else {
    object["installed"] = nullptr;
  }
  if (context.latest_version) {
    object["latestVersion"] = *context.latest_version;
  } else {
    object["latestVersion"] = nullptr;
  }
  return object;
}

ordered_json to_json(const install::InstallProgress& progress) {
  ordered_json object = ordered_json::object();
  object["phase"] = phase_name(progress.phase);
  if (progress.phase == install::InstallProgress::Phase::downloading) {
    object["doneBytes"] = progress.done_bytes;
    if (progress.total_bytes) {
      object["totalBytes"] = *progress.total_bytes;
    } else {
      object["totalBytes"] = nullptr;
    }
  }
  return object;
}

std::expected<install::Options, std::string> decode_options(const protocol::Call& call,
                                                            std::string_view key) {
  const auto found = call.args.find(key);
  if (found == call.args.end() || !found->is_object()) {
    return std::unexpected(protocol::messages::invalid_args(call.name, key, "an object"));
  }
  const json& object = *found;
  // Checked in declaration order, so the first member at fault is named.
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

}  // namespace quellmar::commands
