// JSON form of the records (see records_json.hpp), with the page contract's
// member names. Uses nlohmann::json.
#include "commands/records_json.hpp"

#include "page_contract.hpp"
#include "protocol/arguments.hpp"

namespace quellmar::commands {

using nlohmann::ordered_json;

// An ordered_json writes members in the order they were inserted, so the sequence of assignments
// here fixes the order in the output.
ordered_json to_json(const install::InstallContext& context) {
  namespace names = contract::install_context;
  ordered_json object = ordered_json::object();
  object[names::default_dir] = context.default_dir;
  if (context.installed) {
    ordered_json installed = ordered_json::object();
    installed[contract::installed_launcher::version] = context.installed->version;
    installed[contract::installed_launcher::location] = context.installed->location;
    object[names::installed] = std::move(installed);
  } else {
    // Assigning null keeps the member in the object; without this branch the key would be missing
    // altogether.
    object[names::installed] = nullptr;
  }
  if (context.latest_version) {
    object[names::latest_version] = *context.latest_version;
  } else {
    object[names::latest_version] = nullptr;
  }
  return object;
}

ordered_json to_json(const install::InstallProgress& progress) {
  namespace names = contract::install_progress;
  ordered_json object = ordered_json::object();
  object[names::phase] = contract::phase_name(progress.phase);
  // The pipeline reports its other phases with done_bytes 0 and no total; this test keeps those
  // fillers out of the output.
  if (progress.phase == install::InstallProgress::Phase::downloading) {
    object[names::done_bytes] = progress.done_bytes;
    // An unknown total stays distinct from zero: 512 bytes done without a total gives doneBytes
    // 512 and totalBytes null.
    if (progress.total_bytes) {
      object[names::total_bytes] = *progress.total_bytes;
    } else {
      object[names::total_bytes] = nullptr;
    }
  }
  return object;
}

std::expected<install::Options, std::string> options_arg(const protocol::Call& call,
                                                         std::string_view key) {
  namespace names = contract::options;
  // Holds a pointer inside the expected, hence the double dereference in the reads below.
  const auto object = protocol::object_arg(call, key);
  if (!object) return std::unexpected(object.error());
  // Left non-const, unlike the three flags, so that the string can be moved into the result.
  auto dir = protocol::string_member(call, key, **object, names::dir);
  if (!dir) return std::unexpected(dir.error());
  const auto desktop = protocol::boolean_member(call, key, **object, names::desktop_shortcut);
  // Tests whether the read succeeded, not the user's choice: a JSON false passes and arrives as
  // false through *desktop.
  if (!desktop) return std::unexpected(desktop.error());
  const auto start_menu = protocol::boolean_member(call, key, **object, names::start_menu_shortcut);
  if (!start_menu) return std::unexpected(start_menu.error());
  const auto check_updates = protocol::boolean_member(call, key, **object, names::check_updates);
  if (!check_updates) return std::unexpected(check_updates.error());
  // Reached only after all four reads succeeded, so the true defaults in Options never replace a
  // missing member.
  return install::Options{.dir = std::move(*dir),
                          .desktop_shortcut = *desktop,
                          .start_menu_shortcut = *start_menu,
                          .check_updates = *check_updates};
}

}  // namespace quellmar::commands
