// A stand-in for the WebView2 runtime's client DLL, EmbeddedBrowserWebView.dll,
// for the installer's start-up tests under Wine, where no runtime exists. Its
// environment-creation export writes how it was called to the file named by
// QUELLMAR_STANDIN_RECORD (one "name=value" line each: runtime type, running
// instance check, user data folder, its own path, where its neighbour DLL
// was loaded from, and what the environment options say), then reports
// failure through the completion handler as a broken runtime would.
#include <windows.h>

#include <string>

#include "WebView2.h"

extern "C" int quellmar_standin_neighbour();

namespace {

std::wstring module_path(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

HMODULE own_module() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&own_module), &module);
  return module;
}

// The options as the runtime would read them.
std::wstring describe_options(IUnknown* options) {
  std::wstring text;
  ICoreWebView2EnvironmentOptions* base = nullptr;
  if (options != nullptr && SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions,
                                                              reinterpret_cast<void**>(&base)))) {
    LPWSTR version = nullptr;
    if (SUCCEEDED(base->get_TargetCompatibleBrowserVersion(&version)) && version != nullptr) {
      text += L"target_version=" + std::wstring(version) + L"\n";
      ::CoTaskMemFree(version);
    }
    base->Release();
  }
  ICoreWebView2EnvironmentOptions4* schemes = nullptr;
  if (options == nullptr || FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                                           reinterpret_cast<void**>(&schemes)))) {
    return text + L"schemes=none\n";
  }
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  if (SUCCEEDED(schemes->GetCustomSchemeRegistrations(&count, &registrations))) {
    text += L"schemes=" + std::to_wstring(count) + L"\n";
    for (UINT32 i = 0; i < count; ++i) {
      ICoreWebView2CustomSchemeRegistration* scheme = registrations[i];
      LPWSTR name = nullptr;
      BOOL authority = FALSE;
      BOOL secure = FALSE;
      scheme->get_SchemeName(&name);
      scheme->get_HasAuthorityComponent(&authority);
      scheme->get_TreatAsSecure(&secure);
      text += L"scheme=" + std::wstring(name != nullptr ? name : L"") + L" authority=" +
              std::to_wstring(authority) + L" secure=" + std::to_wstring(secure);
      ::CoTaskMemFree(name);
      UINT32 origin_count = 0;
      LPWSTR* origins = nullptr;
      if (SUCCEEDED(scheme->GetAllowedOrigins(&origin_count, &origins))) {
        for (UINT32 j = 0; j < origin_count; ++j) {
          text += L" origin=" + std::wstring(origins[j]);
          ::CoTaskMemFree(origins[j]);
        }
        ::CoTaskMemFree(origins);
      }
      text += L"\n";
      scheme->Release();
    }
    ::CoTaskMemFree(registrations);
  }
  schemes->Release();
  return text;
}

void record(const std::wstring& text) {
  wchar_t path[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"QUELLMAR_STANDIN_RECORD", path, MAX_PATH) == 0) return;
  const HANDLE file =
      ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // UTF-16 as it is: the test reads it back the same way.
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
              nullptr);
  ::CloseHandle(file);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
        IUnknown* environment_options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  std::wstring text;
  text += L"runtime_type=" + std::to_wstring(runtime_type) + L"\n";
  text += L"check_running_instance=" + std::to_wstring(check_running_instance ? 1 : 0) + L"\n";
  text += L"user_data_folder=" +
          std::wstring(user_data_folder != nullptr ? user_data_folder : L"(null)") + L"\n";
  text += L"dll=" + module_path(own_module()) + L"\n";
  if (quellmar_standin_neighbour() == 1) {
    text +=
        L"neighbour=" + module_path(::GetModuleHandleW(L"quellmar-standin-neighbour.dll")) + L"\n";
  }
  text += describe_options(environment_options);
  record(text);
  if (handler != nullptr) handler->Invoke(E_FAIL, nullptr);
  return S_OK;
}
