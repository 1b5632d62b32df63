// Starting the WebView2 runtime without Microsoft's loader DLL: finds the
// runtime (runtime.hpp) from the real environment, registry and
// file system, loads its client DLL by full path with the DLL's own folder on
// its search path, and on the process's for what the DLL loads by name
// while it runs, and calls the DLL's environment-creation export. Windows
// only.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <expected>
#include <string>

#include "WebView2.h"
#include "shell/webview2/runtime.hpp"
#include "shell/webview2/start_failure.hpp"

namespace quellmar::shell::webview2 {

// A folder added to the process's DLL search path (AddDllDirectory),
// which the process searches for DLLs loaded by name (the program's start
// puts LOAD_LIBRARY_SEARCH_USER_DIRS in its default set); taken off again
// when this goes.
class DllDirectory {
 public:
  DllDirectory() = default;
  explicit DllDirectory(DLL_DIRECTORY_COOKIE cookie) : cookie_(cookie) {}
  DllDirectory(DllDirectory&& other) noexcept;
  DllDirectory& operator=(DllDirectory&& other) noexcept;
  DllDirectory(const DllDirectory&) = delete;
  DllDirectory& operator=(const DllDirectory&) = delete;
  ~DllDirectory() { reset(); }
  explicit operator bool() const { return cookie_ != nullptr; }

 private:
  void reset();
  DLL_DIRECTORY_COOKIE cookie_ = nullptr;
};

// The loaded client DLL. It stays loaded for the life of the process: the
// environment and everything made from it run code inside it. Its folder is
// on the process's DLL search path while the program uses the runtime (as
// long as this lives), never the program's folder or the current one.
struct ClientLibrary {
  Runtime runtime;
  DllDirectory folder;
  HMODULE module = nullptr;
  using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(
      bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
      IUnknown* environment_options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
  CreateEnvironment create_environment = nullptr;
};

// Finds the runtime and loads its client DLL. Fails as runtime_missing when
// there is none (or none new enough), as environment_failed when the DLL
// found cannot be loaded or lacks the export.
std::expected<ClientLibrary, StartFailure> load_client_library();

// Asks the runtime for an environment with `user_data_folder`; the answer
// comes through `handler` on this thread's message loop. A failed result is
// the runtime refusing the request outright.
HRESULT request_environment(const ClientLibrary& library, const std::string& user_data_folder,
                            ICoreWebView2EnvironmentOptions* options,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
