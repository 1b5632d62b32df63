// The relay runtime's web view: the settings object, the controller that the
// window holds and the ICoreWebView2 itself, over one relay session. The
// view keeps the program's handlers and raises them, on the window's thread
// and after the call that caused them has returned, for what the browser on
// the other end of the relay does: each resource request matching a filter,
// each web message, the end of each navigation. What it leaves out of
// WebView2 answers E_NOTIMPL. Windows only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "posted_work.hpp"
#include "relay_client.hpp"
#include "relay_runtime_com.hpp"

namespace quellmar::test::relay_runtime {

// Session needs the name for a pointer, while WebView needs Session for its shared_ptr; declaring
// the name first breaks the circle.
class WebView;

// What the environment, the controller and the view share: the relay
// connection, the thread's posted work and the one view, while it lives.
struct Session {
  // Declared first and so destroyed last: the client goes while the work queue still exists. The
  // export checks that it is valid before anything is posted.
  PostedWork work;
  // Null until the relay is connected. An environment is made only after that succeeded, so the
  // controller and the view use it without a check.
  std::unique_ptr<page_relay::RelayClient> client;
  // Not counted: the view holds the session, and a counted pointer back would keep both alive for
  // good. The view's constructor sets it and its destructor clears it.
  WebView* view = nullptr;
};

// Every setting is kept as given; the browser on the other end runs headless
// with scripts and web messages on, which is what the program asks for.
#define QUELLMAR_RELAY_SETTING(name, initial)                  \
 public:                                                       \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { \
    if (value == nullptr) return E_POINTER;                    \
    *value = name##_;                                          \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {  \
    name##_ = value;                                           \
    return S_OK;                                               \
  }                                                            \
                                                               \
 private:                                                      \
  BOOL name##_ = initial;

// One object serves the whole chain of settings interfaces. QueryInterface answers for the ids
// listed here and no others, so moving to a newer base interface means listing its id as well.
class Settings final
    : public Unknown<ICoreWebView2Settings6, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                     IID_ICoreWebView2Settings3, IID_ICoreWebView2Settings4,
                     IID_ICoreWebView2Settings5, IID_ICoreWebView2Settings6> {
  // Each line expands to a getter, a setter and a BOOL field; this one gives get_IsScriptEnabled,
  // put_IsScriptEnabled and IsScriptEnabled_, which starts as TRUE. A setter changes what the
  // getter returns and sends nothing to the relay. The expansion ends in a private section, so
  // methods written after the list need their own public label.
  QUELLMAR_RELAY_SETTING(IsScriptEnabled, TRUE)
  QUELLMAR_RELAY_SETTING(IsWebMessageEnabled, TRUE)
  QUELLMAR_RELAY_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  QUELLMAR_RELAY_SETTING(IsStatusBarEnabled, TRUE)
  QUELLMAR_RELAY_SETTING(AreDevToolsEnabled, TRUE)
  QUELLMAR_RELAY_SETTING(AreDefaultContextMenusEnabled, TRUE)
  QUELLMAR_RELAY_SETTING(AreHostObjectsAllowed, TRUE)
  QUELLMAR_RELAY_SETTING(IsZoomControlEnabled, TRUE)
  QUELLMAR_RELAY_SETTING(IsBuiltInErrorPageEnabled, TRUE)
  QUELLMAR_RELAY_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
  QUELLMAR_RELAY_SETTING(IsPasswordAutosaveEnabled, FALSE)
  QUELLMAR_RELAY_SETTING(IsGeneralAutofillEnabled, TRUE)
  QUELLMAR_RELAY_SETTING(IsPinchZoomEnabled, TRUE)
  QUELLMAR_RELAY_SETTING(IsSwipeNavigationEnabled, TRUE)

 public:
  // A text value, which the BOOL macro above cannot hold; reading and writing it are both refused,
  // and the out pointer is left alone.
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override { return E_NOTIMPL; }
};

#undef QUELLMAR_RELAY_SETTING

// Sits between the program and the relay. Calls from the program go to the session's client,
// directly or by way of posted work; what the relay delivers comes in through the three on_
// methods and goes out to the registered handlers. While handlers run the view holds a reference
// to itself, because one of them may release the program's last.
class WebView final : public Unknown<ICoreWebView2_4, IID_ICoreWebView2, IID_ICoreWebView2_2,
                                     IID_ICoreWebView2_3, IID_ICoreWebView2_4> {
 public:
  // Registers the view in the session, which must not be null, and creates its settings object.
  explicit WebView(std::shared_ptr<Session> session);

  // What the relay delivers, on the window's thread.
  void on_request(const page_relay::ResourceRequest& request);
  // Text that is not valid JSON is dropped without raising the event.
  void on_message(const page_relay::PageMessage& message);
  // Ends the navigation the browser was sent on; cancelled ones are completed inside Navigate and
  // do not pass through here.
  void on_navigated(const page_relay::Navigated& navigated);

  // Gives the same settings object each time, with a reference added for the caller.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  // The address of the last navigation that was not cancelled, as the program wrote it. Right
  // after Navigate it is still the old one, since it changes in the posted work.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  // S_OK means the navigation is queued. Its course shows in NavigationStarting, where it can be
  // cancelled, and in NavigationCompleted.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  // The handler may be null; the script is sent all the same. Every script reports the same id.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  // Returns E_INVALIDARG for text that is not JSON, whereas the string form below takes text as it
  // is and quotes it.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  // Patterns add up, and a request is offered to the handlers when one of them fits its whole
  // address.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;

  // Tokens are counted per event, from 1. The first handler here and the first for web messages
  // both get 1, so a token is meaningful only to the remove method of its own event.
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return navigation_starting_.add(h, token);
  }
  // Returns S_OK also for a token that is not registered; nothing is removed then.
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return navigation_starting_.remove(token);
  }
  // Raised from two places: on_navigated when the browser has answered, and Navigate's posted work
  // when a handler cancelled.
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* token) override {
    return navigation_completed_.add(h, token);
  }
  // A handler removed while the event is being raised can still be called in that round, because
  // the round works on a list taken beforehand.
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return navigation_completed_.remove(token);
  }
  // The arguments hold the message as JSON and, if the page posted a string, as plain text too.
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return web_message_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return web_message_.remove(token);
  }
  // Takes effect together with a filter: with either one missing, requests are answered empty. The
  // two can be set up in either order.
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override {
    return resource_requested_.add(h, token);
  }
  // Once the last handler is gone requests are answered empty again, though the filters remain.
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return resource_requested_.remove(token);
  }
  // Kept, never raised: the relayed browser opens no windows of its own.
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return new_window_.add(h, token);
  }
  // Works on real tokens, as for the raised events, so registering and removing behave alike for
  // the program.
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return new_window_.remove(token);
  }
  // Kept, never raised: a failure of the relayed browser ends the test.
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    return process_failed_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return process_failed_.remove(token);
  }

  // Kept, never raised: the page asks for no permissions and starts no downloads.
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* token) override {
    return permission_requested_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    return permission_requested_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* token) override {
    return download_starting_.add(h, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override {
    return download_starting_.remove(token);
  }

  // clang-format off
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  // From here on a registration fails and writes no token, so the program must not pass one to the
  // matching remove method. The controller differs: it accepts handlers that it will not call.
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
  // A script once added cannot be taken back through this view, which is why one shared id for all
  // scripts is enough.
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  // Refused before anything is queued, so the completion handler is not called and the caller has
  // just the return value to go by.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*, ICoreWebView2CapturePreviewCompletedHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  // Patterns therefore stay for the life of the view; removing the handler is the way to stop
  // receiving requests.
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override { return E_NOTIMPL; }
  // The view knows the session but holds no pointer to the environment, so it has none to return.
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) override { return E_NOTIMPL; }
  // clang-format on

 private:
  // Private, so a view cannot live on the stack or be deleted from outside; it ends when Release
  // in the base class brings the count to zero.
  ~WebView() override;
  // Tests the whole address against each pattern and stops at the first that fits.
  bool filtered(const std::wstring& uri) const;

  // Keeps the session alive for the destructor, which still has to clear the session's pointer to
  // this view.
  std::shared_ptr<Session> session_;
  ComPtr<ICoreWebView2Settings> settings_;
  // What get_Source gives until a first navigation has gone to the browser.
  std::wstring source_ = L"about:blank";
  // The id the next Navigate call takes. One less is the latest id given, which on_navigated
  // reports; before a first call that would be 0.
  UINT64 next_navigation_ = 1;
  // Kept in the order added, duplicates included; a repeated pattern changes no result.
  std::vector<std::wstring> filters_;
  // Each list holds references to the program's handlers until they are removed or the view is
  // destroyed. A handler that itself holds the view therefore keeps both alive until it is
  // removed.
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested_;
  // This list and the three after it take part in registration alone; no code of the view raises
  // them.
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting_;
};

}  // namespace quellmar::test::relay_runtime
