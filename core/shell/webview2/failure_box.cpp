// See failure_box.hpp. Depends on user32, shell32 and ntdll.
#ifdef _WIN32

#include "shell/webview2/failure_box.hpp"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "text/utf16.hpp"

namespace quellmar::shell::webview2 {

namespace {

// Microsoft's page for the WebView2 Runtime, offered to a person whose
// machine lacks it. Only opened in the default browser, never fetched here.
constexpr const wchar_t* runtime_download_page =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

// The real major version: GetVersionEx answers what the manifest declares
// support for, RtlGetVersion what the machine runs.
unsigned windows_major_version() {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto get_version = reinterpret_cast<RtlGetVersion>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // Unknown counts as new enough: the offer is then made, as before.
  if (get_version == nullptr || get_version(&info) != 0) return 10;
  return info.dwMajorVersion;
}

}  // namespace

void show_failure_box(const StartFailure& failure, const std::string& title) {
  const FailureBox box = failure_box(failure, windows_major_version());
  const UINT buttons = box.offer_download ? MB_YESNO : MB_OK;
  const int answer =
      ::MessageBoxW(nullptr, text::to_wide(box.text).c_str(), text::to_wide(title).c_str(),
                    buttons | MB_ICONERROR | MB_SETFOREGROUND);
  if (box.offer_download && answer == IDYES) {
    ::ShellExecuteW(nullptr, L"open", runtime_download_page, nullptr, nullptr, SW_SHOWNORMAL);
  }
}

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
