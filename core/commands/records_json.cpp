// JSON form of the records (see records_json.hpp). Uses nlohmann::json.
#include "commands/records_json.hpp"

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

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return text;
}

// Appended rather than `"`" + std::string(name)`, which g++ 12 at -O3 takes
// for an overlapping copy (a false -Wrestrict, GCC bug 105329).
std::string quoted(std::string_view name) {
  std::string text = "`";
  text.append(name).append("`");
  return text;
}

std::string invalid_type(std::string_view field, const json& value, std::string_view expected) {
  std::string text = "invalid type";
  if (!field.empty()) text += " for field " + quoted(field);
  text.append(": ").append(value.type_name()).append(", expected ").append(expected);
  return text;
}

// Looks up `key` in the argument object; the error names what is wrong.
std::expected<const json*, std::string> argument(const json& args, std::string_view command,
                                                 std::string_view key) {
  if (!args.is_object()) {
    return std::unexpected(invalid_args(command, key, invalid_type("", args, "an object")));
  }
  const auto found = args.find(key);
  if (found == args.end()) {
    return std::unexpected(invalid_args(command, key, "missing value " + quoted(key)));
  }
  return &*found;
}

std::expected<bool, std::string> boolean_field(const json& object, std::string_view field,
                                               std::string_view command, std::string_view key) {
  const auto found = object.find(field);
  if (found == object.end()) {
    return std::unexpected(invalid_args(command, key, "missing field " + quoted(field)));
  }
  if (!found->is_boolean()) {
    return std::unexpected(invalid_args(command, key, invalid_type(field, *found, "a boolean")));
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

std::expected<install::Options, std::string> decode_options(const json& args,
                                                            std::string_view command,
                                                            std::string_view key) {
  auto value = argument(args, command, key);
  if (!value) return std::unexpected(value.error());
  const json& object = **value;
  if (!object.is_object()) {
    return std::unexpected(invalid_args(command, key, invalid_type("", object, "an object")));
  }
  // Checked in declaration order, so the first missing member is named.
  install::Options options;
  const auto dir = object.find("dir");
  if (dir == object.end())
    return std::unexpected(invalid_args(command, key, "missing field `dir`"));
  if (!dir->is_string()) {
    return std::unexpected(invalid_args(command, key, invalid_type("dir", *dir, "a string")));
  }
  options.dir = dir->get<std::string>();
  auto desktop = boolean_field(object, "desktopShortcut", command, key);
  if (!desktop) return std::unexpected(desktop.error());
  auto start_menu = boolean_field(object, "startMenuShortcut", command, key);
  if (!start_menu) return std::unexpected(start_menu.error());
  auto check_updates = boolean_field(object, "checkUpdates", command, key);
  if (!check_updates) return std::unexpected(check_updates.error());
  options.desktop_shortcut = *desktop;
  options.start_menu_shortcut = *start_menu;
  options.check_updates = *check_updates;
  return options;
}

std::expected<std::string, std::string> decode_string(const json& args, std::string_view command,
                                                      std::string_view key) {
  auto value = argument(args, command, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) {
    return std::unexpected(invalid_args(command, key, invalid_type("", **value, "a string")));
  }
  return (*value)->get<std::string>();
}

}  // namespace quellmar::commands
