// See runtime.hpp. Depends on the platform layer's Windows path
// rules only.
#include "shell/webview2/runtime.hpp"

#include <charconv>

#include "shell/messages.hpp"
#include "text/windows_paths.hpp"

namespace quellmar::shell::webview2 {

namespace {

namespace paths = text::windows;

// The last component of a Windows path, trailing separators ignored.
std::string_view last_component(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const auto separator = path.find_last_of("\\/");
  // `C:\Edge\120.0.2210.91\` gives `120.0.2210.91`. A path of separators alone gives an empty
  // text, which parse_runtime_version then rejects.
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Both callers have checked that the folder is absolute, which is what makes Runtime::client_dll
// absolute.
std::string client_dll_in(std::string_view folder) {
  return paths::join_path(folder, client_dll_relative_path);
}

// The Evergreen runtime registered under `root`, or why it does not serve.
std::expected<Runtime, std::string> evergreen_runtime(const RuntimeSources& sources,
                                                      RegistryRoot root) {
  const auto folder =
      sources.registry_text(root, evergreen_client_state_key, evergreen_folder_value);
  if (!folder || folder->empty())
    return std::unexpected(std::string(messages::runtime_not_registered));
  if (!paths::is_absolute_path(*folder)) {
    return std::unexpected(messages::runtime_folder_not_absolute(*folder));
  }
  // The version is read from the folder's name; the DLL is not opened for it.
  const auto version = parse_runtime_version(last_component(*folder));
  if (!version) {
    return std::unexpected(messages::runtime_folder_without_version(*folder));
  }
  // Compares the parts from left to right as numbers: 109.9.9999.99 is too old because 109 is
  // below 110, and 110.0.1587.40 itself passes.
  if (*version < minimum_runtime_version) {
    return std::unexpected(
        messages::runtime_too_old(version->text(), minimum_runtime_version.text()));
  }
  auto dll = client_dll_in(*folder);
  if (!sources.file_exists(dll)) return std::unexpected(messages::file_missing(dll));
  return Runtime{RuntimeKind::evergreen, *folder, std::move(dll)};
}

}  // namespace

std::string RuntimeVersion::text() const {
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
         std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

// Consumes `text` from the front, one number per turn and a dot before each but the first. "1.2.3"
// fails at the fourth turn, where no dot is left; "1.2.3.4.5" fails after the loop, with ".5"
// remaining. A part above 4294967295 overflows and is refused too.
std::optional<RuntimeVersion> parse_runtime_version(std::string_view text) {
  RuntimeVersion version;
  for (std::size_t index = 0; index < version.parts.size(); ++index) {
    if (index > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    // from_chars takes no sign or space, so only digits get through.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), version.parts[index]);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  }
  if (!text.empty()) return std::nullopt;
  return version;
}

std::expected<Runtime, std::string> find_runtime(const RuntimeSources& sources) {
  // An empty variable counts as unset. Once it has a value, each branch below returns, so a wrong
  // folder is reported instead of being hidden by an installed Evergreen runtime.
  if (auto fixed = sources.environment(fixed_runtime_variable); fixed && !fixed->empty()) {
    // Built before the folder is moved into the result, and shared by both failures.
    const std::string prefix = std::string(fixed_runtime_variable) + " names " + *fixed;
    if (!paths::is_absolute_path(*fixed)) {
      return std::unexpected(prefix + ", which is not an absolute path");
    }
    auto dll = client_dll_in(*fixed);
    if (!sources.file_exists(dll)) {
      return std::unexpected(prefix + ", which holds no " + std::string(client_dll_relative_path));
    }
    return Runtime{RuntimeKind::fixed_version, std::move(*fixed), std::move(dll)};
  }

  // Both results are kept, because the final message needs the reason for the machine and the one
  // for the user.
  auto machine = evergreen_runtime(sources, RegistryRoot::local_machine);
  if (machine) return machine;
  auto user = evergreen_runtime(sources, RegistryRoot::current_user);
  if (user) return user;
  return std::unexpected(messages::no_runtime(machine.error(), user.error()));
}

std::expected<void, std::string> check_running_version(std::string_view reported) {
  // Cuts at the first space: "111.0.1661.0 canary" becomes "111.0.1661.0". Without a space, find
  // returns npos and substr keeps the whole report.
  const auto version = parse_runtime_version(reported.substr(0, reported.find(' ')));
  if (version && *version < minimum_runtime_version) {
    return std::unexpected(
        messages::running_runtime_too_old(version->text(), minimum_runtime_version.text()));
  }
  return {};
}

std::expected<std::string, std::string> user_data_folder(std::string_view local_app_data,
                                                         std::string_view identifier) {
  if (!paths::is_absolute_path(local_app_data)) {
    return std::unexpected(messages::local_app_data_not_absolute(local_app_data));
  }
  // Only composes the path; nothing is created on disk here.
  return paths::join_path(paths::join_path(local_app_data, identifier), "WebView2");
}

}  // namespace quellmar::shell::webview2
