// A test-built WebView2 runtime client DLL (EmbeddedBrowserWebView.dll) whose
// web view is a real browser on the host: the environment connects to the
// page relay (relay_client.hpp), whose port QUELLMAR_PAGE_RELAY_PORT names,
// and everything the program's web view does travels through it. Here: the
// environment-creation export, the environment and the controller; the web
// view itself is in relay_runtime_view.cpp. Completion handlers run on the
// calling thread's message loop after the call returns, as WebView2's do.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "platform/win32_text.hpp"
#include "relay_runtime_resources.hpp"
#include "relay_runtime_view.hpp"

namespace quellmar::test::relay_runtime {

namespace {

// Holds the window's side of one web view: bounds, background colour, visibility and drop setting
// are stored and read back, while visibility and closing are also reported to the relay client.
// Building one builds its WebView too, which enters itself in the session, so relay events have a
// view to reach from then on.
class Controller final : public Unknown<ICoreWebView2Controller4, IID_ICoreWebView2Controller,
                                        IID_ICoreWebView2Controller2, IID_ICoreWebView2Controller3,
                                        IID_ICoreWebView2Controller4> {
 public:
  // Members are initialised in declaration order, so session_ takes its copy before view_ moves
  // the parameter away. Declaring view_ ahead of session_ would leave session_ null.
  Controller(std::shared_ptr<Session> session, HWND parent)
      : session_(session), parent_(parent), view_(make<WebView>(std::move(session))) {}

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (visible == nullptr) return E_POINTER;
    *visible = visible_;
    return S_OK;
  }
  // The browser cannot be hidden; the host is told, so a test can follow the
  // window being minimised and restored.
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // The BOOL is stored as given for get_IsVisible, while the client gets a plain bool: a value
    // of 5 reads back as 5 and is sent as true. Setting the same value twice reports it twice.
    visible_ = visible;
    session_->client->visible(visible != FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (bounds == nullptr) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    if (zoom == nullptr) return E_POINTER;
    *zoom = 1.0;
    return S_OK;
  }
  // Refused, so the fixed 1.0 from get_ZoomFactor stays true.
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double) override {
    // The bounds are taken and the zoom argument is ignored; get_ZoomFactor still gives 1.0
    // afterwards.
    bounds_ = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    // Changes what get_ParentWindow returns and nothing else; no window is moved or reparented
    // here.
    parent_ = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    // A repeated Close still succeeds, but the client is told once. The view is not released here:
    // it lives until the controller goes and the program drops its own references, while
    // get_CoreWebView2 stops handing it out.
    if (!closed_) session_->client->closed();
    closed_ = true;
    return S_OK;
  }
  // Kept as given: the relayed page paints its own background, and nothing
  // is dropped onto a headless browser.
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    if (color == nullptr) return E_POINTER;
    *color = background_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    background_ = color;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = external_drop_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
    external_drop_ = allow;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (view == nullptr) return E_POINTER;
    *view = closed_ ? nullptr : static_cast<ICoreWebView2*>(view_.get());
    // After Close the caller gets a null pointer together with the error. Otherwise the reference
    // added below belongs to the caller, who must release it.
    if (*view == nullptr) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    (*view)->AddRef();
    return S_OK;
  }

  // Focus, zoom and keys of the relayed browser are not the window's.
  // clang-format off
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken* token) override { return accept(token); }
  // Nothing was registered, so there is nothing to look up and whatever token is passed succeeds.
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken* token) override { return accept(token); }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken* token) override { return accept(token); }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken* token) override { return accept(token); }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken* token) override { return accept(token); }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return S_OK; }
  // Scale and bounds mode are refused outright, and the out parameters stay unwritten, so a caller
  // must look at the result before reading them.
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(ICoreWebView2RasterizationScaleChangedEventHandler*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE) override { return E_NOTIMPL; }
  // clang-format on

 private:
  // Answers a registration whose handler is not kept. The token is 1 each time; tokens need not
  // differ, because the matching remove methods ignore them.
  static HRESULT accept(EventRegistrationToken* token) {
    if (token == nullptr) return E_POINTER;
    token->value = 1;
    return S_OK;
  }
  // Shared with the view, the environment and work still queued, so the relay connection lasts as
  // long as the last of them.
  std::shared_ptr<Session> session_;
  HWND parent_;
  ComPtr<WebView> view_;
  RECT bounds_{};
  BOOL visible_ = TRUE;
  // Alpha, red, green and blue at full value: opaque white until the program sets another colour.
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  BOOL external_drop_ = TRUE;
  // Set by Close and never reset; a closed controller cannot be reopened.
  bool closed_ = false;
};

// The object the program gets first. It makes controllers and response objects and passes its one
// session to each controller, so a second controller's view replaces the first as the receiver of
// relay events.
class Environment final : public Unknown<ICoreWebView2Environment, IID_ICoreWebView2Environment> {
 public:
  explicit Environment(std::shared_ptr<Session> session) : session_(std::move(session)) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (handler == nullptr) return E_POINTER;
    // Bad arguments are reported by the return value at once, and the handler is then not called.
    if (!::IsWindow(parent)) return E_INVALIDARG;
    // The work captures the session and not this object, so the program may release the
    // environment before it runs. The controller's first reference ends with the work: a handler
    // that wants to keep the controller must add its own.
    session_->work.post([session = session_, parent, done = keep(handler)] {
      auto controller = make<Controller>(session, parent);
      (*done)->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    // The new response starts with a count of one, which passes to the caller. Null reason or
    // header text becomes empty, since a std::wstring cannot be built from a null pointer.
    if (response == nullptr) return E_POINTER;
    *response = new ResourceResponse(content, status, reason != nullptr ? reason : L"",
                                     headers != nullptr ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    // A fixed word and not a version number, so code that parses or compares versions gets nothing
    // numeric from it. The caller owns the returned copy.
    return NavigationStartingArgs::copy(L"relay", version);
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }

 private:
  std::shared_ptr<Session> session_;
};

// Connects the session's relay, its events going to the session's view.
std::expected<void, std::string> connect(const std::shared_ptr<Session>& session) {
  // A plain pointer, because the session owns the client that receives these callbacks; capturing
  // the shared_ptr would make the session keep itself alive.
  Session* raw = session.get();
  auto client = page_relay::RelayClient::connect(page_relay::RelayEvents{
      .request =
          [raw](const page_relay::ResourceRequest& request) {
            // There is no view before the first controller is made or after the registered view is
            // destroyed. The request is then answered with an empty response, so the browser is
            // not left waiting for one.
            if (raw->view != nullptr) {
              raw->view->on_request(request);
            } else {
              raw->client->respond(request.id, {});
            }
          },
      .message =
          [raw](const page_relay::PageMessage& message) {
            // Unlike a request, a message expects no answer, so without a view it is dropped.
            if (raw->view != nullptr) raw->view->on_message(message);
          },
      .navigated =
          [raw](const page_relay::Navigated& navigated) {
            if (raw->view != nullptr) raw->view->on_navigated(navigated);
          },
      .disconnected = [] {},
  });
  // The session's client stays null on this path, so the session must not be used for relay calls;
  // the caller makes no environment from it.
  if (!client) return std::unexpected(client.error());
  // The callbacks above reach the client through the session, so they depend on this assignment
  // having been made before they run.
  session->client = std::move(*client);
  return {};
}

}  // namespace

}  // namespace quellmar::test::relay_runtime

// The environment, through the handler, once the relay answers; without a
// relay, a failed environment, as a broken runtime would give.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool, int, PCWSTR, IUnknown*,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace quellmar::test::relay_runtime;
  if (handler == nullptr) return E_POINTER;
  auto session = std::make_shared<Session>();
  // Without working posted work the handler could not be called later, so this failure is returned
  // directly.
  if (!session->work.valid()) return E_FAIL;
  auto connected = connect(session);
  // The connection attempt is already over; its result is copied in and reported from the message
  // loop. The captured session keeps the connection alive after this function returns.
  session->work.post([session, connected, done = keep(handler)] {
    // A failed connection still lets the export return S_OK; the program learns of it from the
    // handler's error code and null environment.
    if (!connected) {
      std::fprintf(stderr, "relay runtime: %s\n", connected.error().c_str());
      (*done)->Invoke(HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED), nullptr);
      return;
    }
    auto environment = make<Environment>(session);
    (*done)->Invoke(S_OK, environment.get());
  });
  return S_OK;
}
