// See lock_down.hpp. Depends on the WebView2 SDK's headers.
#ifdef _WIN32

#include "shell/webview2/lock_down.hpp"

#include <windows.h>

namespace quellmar::shell::webview2 {

std::expected<void, StartFailure> lock_down(ShellState& state) {
  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT got = state.view->get_Settings(settings.put()); FAILED(got) || !settings) {
    return std::unexpected(hresult_failure(StartCause::controller_failed, got));
  }
  auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3);
  auto autofill = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4);
  auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5);
  auto swipe = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6);
  if (!keys) return std::unexpected(runtime_lacks("ICoreWebView2Settings3"));
  if (!autofill) return std::unexpected(runtime_lacks("ICoreWebView2Settings4"));
  if (!pinch) return std::unexpected(runtime_lacks("ICoreWebView2Settings5"));
  if (!swipe) return std::unexpected(runtime_lacks("ICoreWebView2Settings6"));
  auto drops = state.controller.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4);
  if (!drops) return std::unexpected(runtime_lacks("ICoreWebView2Controller4"));
  // A setting the runtime refused would leave the page less locked down
  // than intended: that is a failed start.
  if (const HRESULT failed = first_failure({
          settings->put_AreDefaultContextMenusEnabled(FALSE),
          settings->put_AreDevToolsEnabled(FALSE),
          settings->put_IsStatusBarEnabled(FALSE),
          settings->put_IsZoomControlEnabled(FALSE),
          settings->put_AreDefaultScriptDialogsEnabled(FALSE),
          settings->put_AreHostObjectsAllowed(FALSE),
          settings->put_IsWebMessageEnabled(TRUE),
          settings->put_IsScriptEnabled(TRUE),
          keys->put_AreBrowserAcceleratorKeysEnabled(FALSE),
          autofill->put_IsGeneralAutofillEnabled(FALSE),
          autofill->put_IsPasswordAutosaveEnabled(FALSE),
          pinch->put_IsPinchZoomEnabled(FALSE),
          swipe->put_IsSwipeNavigationEnabled(FALSE),
          drops->put_AllowExternalDrop(FALSE),
      });
      FAILED(failed)) {
    return std::unexpected(hresult_failure(StartCause::controller_failed, failed));
  }
  // SmartScreen (runtime 112 and later) would only send the addresses of
  // the program's own page out to be checked; a runtime without the
  // setting has nothing to turn off.
  if (auto reputation = settings.query<ICoreWebView2Settings8>(IID_ICoreWebView2Settings8)) {
    if (const HRESULT failed = reputation->put_IsReputationCheckingRequired(FALSE);
        FAILED(failed)) {
      return std::unexpected(hresult_failure(StartCause::controller_failed, failed));
    }
  }
  return {};
}

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
