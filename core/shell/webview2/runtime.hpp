// Finding the Microsoft Edge WebView2 Runtime without Microsoft's loader: the
// order in which runtimes are looked for, the version rule and the paths the
// Windows window derives from what it finds. Pure text rules over an injected
// view of the environment, the registry and the file system, so that every
// host can test them; loader.cpp feeds them the real sources.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quellmar::shell::webview2 {

// A runtime version such as 120.0.2210.91: exactly four decimal numbers.
struct RuntimeVersion {
  std::array<std::uint32_t, 4> parts{};
  auto operator<=>(const RuntimeVersion&) const = default;
  std::string text() const;
};

// The version `text` spells, or nullopt for anything but four dot-separated
// decimal numbers (no signs, spaces or empty parts).
std::optional<RuntimeVersion> parse_runtime_version(std::string_view text);

// The oldest runtime the window works with: own URI schemes
// (ICoreWebView2EnvironmentOptions4) arrived with runtime 110.0.1587.40.
inline constexpr RuntimeVersion minimum_runtime_version{{110, 0, 1587, 40}};

// What the client DLL's environment-creation export takes as its runtime type.
enum class RuntimeKind : int { evergreen = 0, fixed_version = 1 };

enum class RegistryRoot { local_machine, current_user };

// A fixed-version runtime folder chosen for the machine or the user.
inline constexpr std::string_view fixed_runtime_variable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
// Where the Evergreen runtime's installer records its folder (read in the
// 32-bit registry view), as a REG_SZ value naming the folder, which ends in
// the runtime's version.
inline constexpr std::string_view evergreen_client_state_key =
    R"(SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5})";
inline constexpr std::string_view evergreen_folder_value = "EBWebView";

// The client DLL inside a runtime folder.
inline constexpr std::string_view client_dll_relative_path =
    "EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// What discovery may look at. Each function answers for one item and never
// fails: nullopt or false stands for "not there".
struct RuntimeSources {
  std::function<std::optional<std::string>(std::string_view name)> environment;
  std::function<std::optional<std::string>(RegistryRoot root, std::string_view key,
                                           std::string_view value)>
      registry_text;
  std::function<bool(const std::string& path)> file_exists;
};

struct Runtime {
  RuntimeKind kind = RuntimeKind::evergreen;
  std::string folder;
  std::string client_dll;  // absolute
};

// The runtime to use, in this order: the fixed-version folder named by
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (when set, it is the only candidate:
// whoever set it chose that runtime), then the Evergreen runtime registered
// for the machine, then for the user. An Evergreen folder is skipped when it
// is not absolute, does not end in a version at least
// minimum_runtime_version, or lacks the client DLL. Fails with a description
// of why each candidate was passed over.
std::expected<Runtime, std::string> find_runtime(const RuntimeSources& sources);

// Whether the version the running runtime reports ("120.0.2210.91", which
// other channels than the stable one follow with a word, such as
// "111.0.1661.0 canary") is at least minimum_runtime_version; fails with why
// not. A report that is no version is let through: nothing can be judged
// from it, and the interfaces the window needs are checked as it asks.
std::expected<void, std::string> check_running_version(std::string_view reported);

// The web view's own data folder, <local app data>\<identifier>\WebView2,
// in the user's local application data folder as the system names it:
// never beside the program, whose folder may be read-only or Downloads.
// Fails when that folder is not an absolute path.
std::expected<std::string, std::string> user_data_folder(std::string_view local_app_data,
                                                         std::string_view identifier);

}  // namespace quellmar::shell::webview2
