// See loader.hpp. Depends on advapi32 (registry) and kernel32.
#ifdef _WIN32

#include "shell/webview2/loader.hpp"

#include <utility>

#include "platform/files.hpp"
#include "platform/system.hpp"
#include "shell/messages.hpp"
#include "shell/webview2/com.hpp"

namespace quellmar::shell::webview2 {

namespace {

using text::to_utf8;
using text::to_wide;

// Name of the client DLL's export that creates an environment. Internal to
// the runtime and Microsoft's loader; see docs/windows.md.
constexpr const char* create_environment_export = "CreateWebViewEnvironmentWithOptionsInternal";

// Owns an open registry key.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  HKEY* put() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A REG_SZ value, read in the 32-bit view where EdgeUpdate keeps its keys
// (WOW6432Node under HKLM on 64-bit Windows).
std::optional<std::string> registry_text(RegistryRoot root, std::string_view key,
                                         std::string_view value) {
  const HKEY base = root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  RegistryKey opened;
  if (::RegOpenKeyExW(base, to_wide(key).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, opened.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring name = to_wide(value);
  DWORD bytes = 0;
  if (::RegGetValueW(opened.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegGetValueW(opened.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(),
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(::wcsnlen(text.c_str(), text.size()));
  return to_utf8(text);
}

bool regular_file_exists(const std::string& path) {
  const auto kind = platform::file_kind(path);
  return kind && *kind == platform::FileKind::regular;
}

// The client DLL could not be loaded: the system's last error says why.
StartFailure load_failure(const std::string& client_dll) {
  const HRESULT error = HRESULT_FROM_WIN32(::GetLastError());
  return {StartCause::environment_failed,
          std::string(messages::cannot_load) + client_dll + ": " + hresult_text(error),
          static_cast<std::uint32_t>(error)};
}

}  // namespace

DllDirectory::DllDirectory(DllDirectory&& other) noexcept
    : cookie_(std::exchange(other.cookie_, nullptr)) {}

DllDirectory& DllDirectory::operator=(DllDirectory&& other) noexcept {
  if (this != &other) {
    reset();
    cookie_ = std::exchange(other.cookie_, nullptr);
  }
  return *this;
}

void DllDirectory::reset() {
  // Fails only for a cookie that is not one.
  if (cookie_ != nullptr) (void)::RemoveDllDirectory(std::exchange(cookie_, nullptr));
}

std::expected<ClientLibrary, StartFailure> load_client_library() {
  const RuntimeSources sources{
      .environment = [](std::string_view name) { return platform::environment_variable(name); },
      .registry_text = registry_text,
      .file_exists = regular_file_exists,
  };
  auto runtime = find_runtime(sources);
  if (!runtime) return std::unexpected(StartFailure{StartCause::runtime_missing, runtime.error()});

  // The program narrows DLL loading to System32 at start; the client DLL's
  // own neighbours must still be found, from its folder and nowhere else:
  // those it imports through the load's own flags, those it loads by name
  // later (or delay-loads) through the process's search path.
  const std::wstring path = to_wide(runtime->client_dll);
  const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
  DllDirectory added(::AddDllDirectory(folder.c_str()));
  if (!added) return std::unexpected(load_failure(runtime->client_dll));
  const HMODULE module = ::LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return std::unexpected(load_failure(runtime->client_dll));
  const auto create = reinterpret_cast<ClientLibrary::CreateEnvironment>(
      reinterpret_cast<void*>(::GetProcAddress(module, create_environment_export)));
  if (create == nullptr) {
    ::FreeLibrary(module);
    return std::unexpected(
        StartFailure{StartCause::environment_failed,
                     messages::lacks_export(runtime->client_dll, create_environment_export)});
  }
  return ClientLibrary{std::move(*runtime), std::move(added), module, create};
}

HRESULT request_environment(const ClientLibrary& library, const std::string& user_data_folder,
                            ICoreWebView2EnvironmentOptions* options,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const std::wstring folder = to_wide(user_data_folder);
  return library.create_environment(true, static_cast<int>(library.runtime.kind), folder.c_str(),
                                    options, handler);
}

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
