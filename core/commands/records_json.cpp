// JSON form of the records (see records_json.hpp). Uses nlohmann::json.
#include "commands/records_json.hpp"

#include "protocol/arguments.hpp"

namespace quellmar::commands {
namespace {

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

std::expected<install::Options, std::string> options_arg(const protocol::Call& call,
                                                         std::string_view key) {
  const auto object = protocol::object_arg(call, key);
  if (!object) return std::unexpected(object.error());
  auto dir = protocol::string_member(call, key, **object, "dir");
  if (!dir) return std::unexpected(dir.error());
  const auto desktop = protocol::boolean_member(call, key, **object, "desktopShortcut");
  if (!desktop) return std::unexpected(desktop.error());
  const auto start_menu = protocol::boolean_member(call, key, **object, "startMenuShortcut");
  if (!start_menu) return std::unexpected(start_menu.error());
  const auto check_updates = protocol::boolean_member(call, key, **object, "checkUpdates");
  if (!check_updates) return std::unexpected(check_updates.error());
  return install::Options{.dir = std::move(*dir),
                          .desktop_shortcut = *desktop,
                          .start_menu_shortcut = *start_menu,
                          .check_updates = *check_updates};
}

}  // namespace quellmar::commands
