// The test runtime's client DLL, standing in for the WebView2 runtime's
// EmbeddedBrowserWebView.dll in the installer's tests under Wine, where no
// runtime exists; built for the tests only. Its environment-creation export
// records how it was called (runtime type, running instance check, user
// data folder, its own path, where its neighbour DLLs were loaded from, what
// the environment options say) and then creates the environment as the
// test scripted it. When the process ends it records what the program
// still holds and the settings' final values.
#include <windows.h>

#include <string>

#include "standin_runtime.hpp"
#include "standin_web_view.hpp"

extern "C" int quellmar_standin_neighbour();

namespace {

using quellmar::standin::own_module;
using quellmar::standin::Runtime;
using quellmar::standin::SchemeRegistration;

constexpr wchar_t late_neighbour[] = L"quellmar-standin-late-neighbour.dll";

std::wstring module_path(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

SchemeRegistration read_scheme(ICoreWebView2CustomSchemeRegistration* scheme) {
  SchemeRegistration registration;
  LPWSTR name = nullptr;
  BOOL authority = FALSE;
  BOOL secure = FALSE;
  scheme->get_SchemeName(&name);
  scheme->get_HasAuthorityComponent(&authority);
  scheme->get_TreatAsSecure(&secure);
  registration.name = name != nullptr ? name : L"";
  registration.authority = authority != FALSE;
  ::CoTaskMemFree(name);
  std::wstring line = registration.name + L" authority=" + std::to_wstring(authority) +
                      L" secure=" + std::to_wstring(secure);
  UINT32 origin_count = 0;
  LPWSTR* origins = nullptr;
  if (SUCCEEDED(scheme->GetAllowedOrigins(&origin_count, &origins))) {
    for (UINT32 i = 0; i < origin_count; ++i) {
      registration.allowed_origins.emplace_back(origins[i]);
      line += L" origin=" + std::wstring(origins[i]);
      ::CoTaskMemFree(origins[i]);
    }
    ::CoTaskMemFree(origins);
  }
  Runtime::get().record("scheme", line);
  return registration;
}

// The options as the runtime reads them; the schemes are kept for serving.
void read_options(IUnknown* options) {
  Runtime& runtime = Runtime::get();
  // Each environment has the schemes its own options registered.
  runtime.schemes.clear();
  ICoreWebView2EnvironmentOptions* base = nullptr;
  if (options != nullptr && SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions,
                                                              reinterpret_cast<void**>(&base)))) {
    LPWSTR version = nullptr;
    if (SUCCEEDED(base->get_TargetCompatibleBrowserVersion(&version)) && version != nullptr) {
      runtime.record("target_version", std::wstring_view(version));
      ::CoTaskMemFree(version);
    }
    base->Release();
  }
  // A runtime before custom schemes ignores their registration silently.
  if (!runtime.answers(IID_ICoreWebView2EnvironmentOptions4)) {
    runtime.record("schemes", "ignored");
    return;
  }
  ICoreWebView2EnvironmentOptions4* schemes = nullptr;
  if (options == nullptr || FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                                           reinterpret_cast<void**>(&schemes)))) {
    runtime.record("schemes", "none");
    return;
  }
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  if (SUCCEEDED(schemes->GetCustomSchemeRegistrations(&count, &registrations))) {
    runtime.record("schemes", std::to_string(count));
    for (UINT32 i = 0; i < count; ++i) {
      runtime.schemes.push_back(read_scheme(registrations[i]));
      registrations[i]->Release();
    }
    ::CoTaskMemFree(registrations);
  }
  schemes->Release();
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
        IUnknown* environment_options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  Runtime& runtime = Runtime::get();
  runtime.start();
  runtime.record("runtime_type", std::to_string(runtime_type));
  runtime.record("check_running_instance", std::to_string(check_running_instance ? 1 : 0));
  runtime.record("user_data_folder",
                 std::wstring_view(user_data_folder != nullptr ? user_data_folder : L"(null)"));
  runtime.record("dll", module_path(own_module()));
  if (quellmar_standin_neighbour() == 1) {
    runtime.record("neighbour", module_path(::GetModuleHandleW(L"quellmar-standin-neighbour.dll")));
  }
  // Another neighbour, loaded by bare name as the real DLL loads some of
  // its own: found only when the program put the DLL's folder on the
  // process's search path. Kept loaded, as the runtime keeps it.
  if (const HMODULE late = ::LoadLibraryW(late_neighbour); late != nullptr) {
    runtime.record("late_neighbour", module_path(late));
  } else {
    const HRESULT missing = HRESULT_FROM_WIN32(::GetLastError());
    runtime.record("late_neighbour", "not found " + quellmar::standin::hresult_hex(missing));
    return missing;
  }
  read_options(environment_options);
  if (handler == nullptr) return E_POINTER;
  quellmar::standin::create_environment(handler);
  return S_OK;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID process_ending) {
  if (reason == DLL_PROCESS_DETACH && Runtime::started()) {
    Runtime::get().report_at_exit();
    // Unloaded by FreeLibrary: a later load registers its window class again.
    if (process_ending == nullptr) Runtime::get().unload();
  }
  return TRUE;
}
