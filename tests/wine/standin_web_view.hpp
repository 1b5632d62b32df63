// The test runtime's environment, controller, web view and settings: what
// the program drives once the environment exists. The web view serves the
// page's scheme only as the real runtime would (scheme registered with the
// page's origin allowed, a matching filter added before the navigation),
// raises its navigation events in the real order, lets the scripted page
// post a web message or stop its own load, records what the program
// answers, and fails the browser or render process at the scripted moment.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "not_implemented.hpp"
#include "relay_client.hpp"
#include "standin_event_args.hpp"
#include "standin_object.hpp"

namespace quellmar::standin {

class Environment;
class WebView;

// Whether a WebResourceRequested filter's URI pattern, where * stands for any
// run of characters, matches `text`.
bool matches(std::wstring_view pattern, std::wstring_view text);

class Settings final
    : public Object<NotImplemented_ICoreWebView2Settings9, iids_of_ICoreWebView2Settings9> {
 public:
  Settings();
#define STANDIN_SETTING(name)                                      \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {     \
    return get("ICoreWebView2Settings::get_" #name, #name, value); \
  }                                                                \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {      \
    return put("ICoreWebView2Settings::put_" #name, #name, value); \
  }
  STANDIN_SETTING(IsScriptEnabled)
  STANDIN_SETTING(IsWebMessageEnabled)
  STANDIN_SETTING(AreDefaultScriptDialogsEnabled)
  STANDIN_SETTING(IsStatusBarEnabled)
  STANDIN_SETTING(AreDevToolsEnabled)
  STANDIN_SETTING(AreDefaultContextMenusEnabled)
  STANDIN_SETTING(AreHostObjectsAllowed)
  STANDIN_SETTING(IsZoomControlEnabled)
  STANDIN_SETTING(IsBuiltInErrorPageEnabled)
  STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled)
  STANDIN_SETTING(IsPasswordAutosaveEnabled)
  STANDIN_SETTING(IsGeneralAutofillEnabled)
  STANDIN_SETTING(IsPinchZoomEnabled)
  STANDIN_SETTING(IsSwipeNavigationEnabled)
  STANDIN_SETTING(IsReputationCheckingRequired)
  STANDIN_SETTING(IsNonClientRegionSupportEnabled)
#undef STANDIN_SETTING

  bool value(const char* name) const;

 private:
  HRESULT get(const char* method, const char* name, BOOL* value);
  HRESULT put(const char* method, const char* name, BOOL value);
};

class Controller final
    : public Object<NotImplemented_ICoreWebView2Controller4, iids_of_ICoreWebView2Controller4> {
 public:
  Controller(Environment* environment, HWND parent);

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allowed) override;
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allowed) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override;
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) override;
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* detect) override;
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL detect) override;

  WebView& view() const { return *view_; }

 protected:
  void released() override;

 private:
  std::optional<HRESULT> usable(const char* method);
  // The scale the page is drawn at. While the runtime detects scale
  // changes (its default) that is the parent's monitor scale times the
  // user's text size ("text_scale", 1 unless scripted), whatever the
  // program set; once the program turned detection off, its own.
  double scale() const;
  // Records the CSS viewport the page gets: bounds / scale / zoom.
  void record_viewport() const;

  Ref<Environment> environment_;
  Ref<WebView> view_;
  HWND parent_;
  RECT bounds_{};
  bool visible_ = true;
  bool closed_ = false;
  bool detects_scale_ = true;
  double own_scale_ = 1.0;
  double zoom_ = 1.0;
};

class WebView final : public Object<NotImplemented_ICoreWebView2_27, iids_of_ICoreWebView2_27> {
 public:
  explicit WebView(Environment* environment);

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;

#define STANDIN_EVENT(name, interface, member)                                     \
  HRESULT STDMETHODCALLTYPE add_##name(ICoreWebView2##name##EventHandler* handler, \
                                       EventRegistrationToken* token) override {   \
    if (auto refused = usable(#interface "::add_" #name)) return *refused;         \
    return member.add(handler, token);                                             \
  }                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override { \
    if (auto refused = enter(#interface "::remove_" #name)) return *refused;       \
    return member.remove(token);                                                   \
  }                                                                                \
  Event<ICoreWebView2##name##EventHandler> member;
  STANDIN_EVENT(WebResourceRequested, ICoreWebView2, resource_requested)
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2, message_received)
  STANDIN_EVENT(NavigationStarting, ICoreWebView2, navigation_starting)
  STANDIN_EVENT(NavigationCompleted, ICoreWebView2, navigation_completed)
  STANDIN_EVENT(NewWindowRequested, ICoreWebView2, new_window_requested)
  STANDIN_EVENT(ProcessFailed, ICoreWebView2, process_failed)
  STANDIN_EVENT(PermissionRequested, ICoreWebView2, permission_requested)
  STANDIN_EVENT(DownloadStarting, ICoreWebView2_4, download_starting)
#undef STANDIN_EVENT

  // The controller closed: no more events, handlers let go.
  void close();
  // The browser process exited: the web view is gone for good.
  void browser_exited();
  // Tells the page relay, when a real browser shows the page, that the
  // window hid or showed the view.
  void relay_visible(bool visible);

 protected:
  void released() override;

 private:
  struct Filter {
    std::wstring pattern;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  };

  std::optional<HRESULT> usable(const char* method);
  // What the program answered a request with; status 0 when nothing.
  struct Served {
    int status = 0;
    std::string content_type;
    std::string allowed_origin;  // its Access-Control-Allow-Origin
    std::string body;
  };

  std::optional<std::string> why_not_served(const std::wstring& uri) const;
  void navigate_now(const std::wstring& uri, UINT64 id, std::optional<std::string> refusal);
  // `origin`: the Origin header the request carries, none when empty.
  Served serve(const std::wstring& uri, const std::wstring& origin = {});
  // Whether the document's module script, asked for as the runtime asks
  // (with the document's origin, under CORS), runs.
  bool module_script_runs(const std::string& document);
  // Starts the navigation `id`: the one still pending is cancelled first.
  void start(UINT64 id);
  void complete(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
  // The document is in: its script runs (the scripted message), and its
  // load event completes the navigation a little later.
  void document_ready(UINT64 id, bool script_runs);
  void page_loaded();
  void render_process_failed(bool exited);
  void gpu_process_exited();
  void page_asks();
  void report_unresponsive(int reports_left);
  // The page relay (standin_page_relay.cpp): with QUELLMAR_PAGE_RELAY_PORT
  // set, a real browser on the host shows the page and asks this view for
  // each resource; its messages and the end of its loads come back here.
  void connect_relay();
  void relay_request(const test::page_relay::ResourceRequest& request);
  void relay_message(const test::page_relay::PageMessage& message);
  void relay_navigated(const test::page_relay::Navigated& navigated);

  Environment* environment_;
  Ref<Settings> settings_;
  std::vector<Filter> filters_;
  std::wstring source_ = L"about:blank";
  UINT64 navigations_ = 0;
  // The navigation started and not completed yet, 0 when none.
  UINT64 pending_ = 0;
  // Counts the documents shown: work meant for one is dropped once the
  // next replaced it.
  UINT64 document_ = 0;
  // The last document whose load event came.
  UINT64 loaded_ = 0;
  bool first_navigation_ = true;
  bool render_failed_ = false;
  bool gpu_failed_ = false;
  bool page_requested_ = false;
  bool post_threw_ = false;
  bool navigated_away_ = false;
  bool closed_ = false;
  bool gone_ = false;
  std::unique_ptr<test::page_relay::RelayClient> relay_;
  UINT64 relay_navigation_ = 0;
};

class Environment final
    : public Object<NotImplemented_ICoreWebView2Environment14, iids_of_ICoreWebView2Environment14> {
 public:
  // The `number`th environment made in this process.
  explicit Environment(int number);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
  HRESULT STDMETHODCALLTYPE
  add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                           EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override;

  // The browser process goes: every web view learns it, then the
  // environment's own listeners.
  void browser_exited(WebView& view);
  // The one response object of the runtime's at `response`, if it is one.
  Response* own_response(ICoreWebView2WebResourceResponse* response) const;

 private:
  Event<ICoreWebView2BrowserProcessExitedEventHandler> browser_process_exited_;
  std::vector<Response*> responses_;
  int number_;
  // The failure of a controller creation on it, which every later one meets.
  HRESULT failed_ = S_OK;
  bool browser_gone_ = false;
};

// Creates the environment for the export: completes it as scripted.
void create_environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace quellmar::standin
