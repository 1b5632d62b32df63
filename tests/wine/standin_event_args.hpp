// The argument objects of the test runtime's events and the request and
// response of its web resource requests: plain holders of what the runtime
// decided, read by the program's handlers on the runtime's thread.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "not_implemented.hpp"
#include "standin_object.hpp"

namespace quellmar::standin {

// The first step of every method: a refused call answers with the refusal.
#define STANDIN_GUARD(method) \
  if (auto refused = enter(method)) return *refused

// A request's headers, as the runtime lets a handler read them; names are
// matched without regard to case, as HTTP's are.
class RequestHeaders final : public Object<NotImplemented_ICoreWebView2HttpRequestHeaders,
                                           iids_of_ICoreWebView2HttpRequestHeaders> {
 public:
  // The list is kept in the order given and does not change afterwards, which is what lets find()
  // return a pointer into it.
  explicit RequestHeaders(std::vector<std::pair<std::wstring, std::wstring>> headers)
      : Object("http request headers"), headers_(std::move(headers)) {}
  // A missing name is a normal answer here: FALSE with S_OK. GetHeader treats the same case as an
  // error.
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    STANDIN_GUARD("ICoreWebView2HttpRequestHeaders::Contains");
    if (name == nullptr || contains == nullptr) return E_POINTER;
    *contains = find(name) != nullptr ? TRUE : FALSE;
    return S_OK;
  }
  // The string handed out follows the WebView2 convention: the caller frees it with CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    STANDIN_GUARD("ICoreWebView2HttpRequestHeaders::GetHeader");
    if (name == nullptr || value == nullptr) return E_POINTER;
    const std::wstring* found = find(name);
    // `*value` is left untouched on this path, so a caller has to look at the result before using
    // the string.
    if (found == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *value = co_task_copy(*found);
    return S_OK;
  }

 private:
  // Returns the value of the first header whose name matches, or null when there is none. If a
  // name is listed twice, the later entry is never reached.
  const std::wstring* find(LPCWSTR name) const {
    for (const auto& [key, value] : headers_) {
      // Ignores case, so a handler asking for "origin" finds the "Origin" entry made by
      // ResourceRequestedArgs.
      if (::_wcsicmp(key.c_str(), name) == 0) return &value;
    }
    return nullptr;
  }
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
};

// One request as a handler sees it. The URI and headers are fixed at construction, and no setter
// is overridden here.
class Request final : public Object<NotImplemented_ICoreWebView2WebResourceRequest,
                                    iids_of_ICoreWebView2WebResourceRequest> {
 public:
  // The headers object is created together with the request and adopted, so the request holds it
  // from the start.
  Request(std::wstring uri, std::vector<std::pair<std::wstring, std::wstring>> headers)
      : Object("web resource request"),
        uri_(std::move(uri)),
        headers_(Ref<RequestHeaders>::adopt(new RequestHeaders(std::move(headers)))) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    STANDIN_GUARD("ICoreWebView2WebResourceRequest::get_Uri");
    if (uri == nullptr) return E_POINTER;
    *uri = co_task_copy(uri_);
    return S_OK;
  }
  // The method is a constant: a request of any other kind cannot be expressed with this class.
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    STANDIN_GUARD("ICoreWebView2WebResourceRequest::get_Method");
    if (method == nullptr) return E_POINTER;
    *method = co_task_copy(L"GET");
    return S_OK;
  }
  // Every call hands out the same headers object, not a new one built from the list.
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    STANDIN_GUARD("ICoreWebView2WebResourceRequest::get_Headers");
    if (headers == nullptr) return E_POINTER;
    *headers = headers_.hand_out();
    return S_OK;
  }

 protected:
  // Gives up the reference this object holds on another one. In this header each Object class with
  // a Ref member resets it in released(), so a new Ref member needs a line there too.
  void released() override { headers_.reset(); }

 private:
  std::wstring uri_;
  Ref<RequestHeaders> headers_;
};

// A response made by Environment::CreateWebResourceResponse. Only the status has a COM getter
// here; the body, reason and headers are public fields, which runtime code can read once
// Environment::own_response has turned an interface pointer back into a Response.
class Response final : public Object<NotImplemented_ICoreWebView2WebResourceResponse,
                                     iids_of_ICoreWebView2WebResourceResponse> {
 public:
  // The body is shared, since the stream belongs to the caller as well. CreateWebResourceResponse
  // has already replaced a null reason or null headers with empty strings, as a std::wstring
  // cannot be built from a null pointer.
  Response(IStream* body, int code, std::wstring phrase, std::wstring header_text)
      : Object("web resource response"),
        content(Ref<IStream>::share(body)),
        status(code),
        reason(std::move(phrase)),
        headers(std::move(header_text)) {}
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* code) override {
    STANDIN_GUARD("ICoreWebView2WebResourceResponse::get_StatusCode");
    if (code == nullptr) return E_POINTER;
    *code = status;
    return S_OK;
  }

  // Held until released(), so the stream can be read after the program has dropped its own
  // reference.
  Ref<IStream> content;
  int status;
  std::wstring reason;
  std::wstring headers;

 protected:
  void released() override { content.reset(); }
};

// Carries one request to the handlers and their answer back: a handler reads the request through
// get_Request and stores its response with put_Response, which leaves it in the public `response`
// field.
class ResourceRequestedArgs final
    : public Object<NotImplemented_ICoreWebView2WebResourceRequestedEventArgs,
                    iids_of_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // `origin`: the Origin header of a request made in CORS mode, empty for
  // one that carries none (a navigation).
  explicit ResourceRequestedArgs(std::wstring uri, std::wstring origin = {})
      : Object("web resource requested event args"),
        request_(Ref<Request>::adopt(new Request(std::move(uri), headers_of(std::move(origin))))) {}
  // Handlers that run one after another on the same event get the same Request object.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    STANDIN_GUARD("ICoreWebView2WebResourceRequestedEventArgs::get_Request");
    if (request == nullptr) return E_POINTER;
    *request = request_.hand_out();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** answer) override {
    STANDIN_GUARD("ICoreWebView2WebResourceRequestedEventArgs::get_Response");
    if (answer == nullptr) return E_POINTER;
    *answer = response.hand_out();
    return S_OK;
  }
  // The last answer wins: a second call replaces the response stored by the first. Sharing it
  // keeps the response alive after the handler has returned and released its own pointer.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* answer) override {
    STANDIN_GUARD("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
    response = Ref<ICoreWebView2WebResourceResponse>::share(answer);
    return S_OK;
  }
  // Each request is reported as a document, including one that carries an Origin header, so a
  // handler cannot tell the two apart by context.
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    STANDIN_GUARD("ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext");
    if (context == nullptr) return E_POINTER;
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }

  // Public so that code raising the event can read the answer directly, without going through the
  // guarded getter.
  Ref<ICoreWebView2WebResourceResponse> response;

 protected:
  // Both references go: the request made by the constructor and the answer a handler may have
  // stored.
  void released() override {
    request_.reset();
    response.reset();
  }

 private:
  // An empty origin gives an empty list rather than an Origin header with an empty value, so
  // Contains(L"Origin") answers FALSE for a navigation. It is static because the constructor calls
  // it while the members are still being initialised.
  static std::vector<std::pair<std::wstring, std::wstring>> headers_of(std::wstring origin) {
    if (origin.empty()) return {};
    return {{L"Origin", std::move(origin)}};
  }

  Ref<Request> request_;
};

// Announces a navigation before it happens. The URI and id are fixed; the cancel flag is the one
// thing a handler can change.
class NavigationStartingArgs final
    : public Object<NotImplemented_ICoreWebView2NavigationStartingEventArgs,
                    iids_of_ICoreWebView2NavigationStartingEventArgs> {
 public:
  // The id ties this event to its NavigationCompletedArgs, so the code raising both has to pass
  // the same number to each.
  NavigationStartingArgs(std::wstring uri, UINT64 id)
      : Object("navigation starting event args"), uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    STANDIN_GUARD("ICoreWebView2NavigationStartingEventArgs::get_Uri");
    if (uri == nullptr) return E_POINTER;
    *uri = co_task_copy(uri_);
    return S_OK;
  }
  // Always FALSE, as is the redirect flag below: a navigation is presented as started by neither
  // the person nor a redirect.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    STANDIN_GUARD("ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated");
    if (value == nullptr) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    STANDIN_GUARD("ICoreWebView2NavigationStartingEventArgs::get_IsRedirected");
    if (value == nullptr) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    STANDIN_GUARD("ICoreWebView2NavigationStartingEventArgs::get_Cancel");
    if (value == nullptr) return E_POINTER;
    *value = cancel ? TRUE : FALSE;
    return S_OK;
  }
  // BOOL is an integer type, so any non-zero value counts as true: after put_Cancel(2), get_Cancel
  // gives back TRUE, which is 1. A later handler can also set the flag back to FALSE.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    STANDIN_GUARD("ICoreWebView2NavigationStartingEventArgs::put_Cancel");
    cancel = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    STANDIN_GUARD("ICoreWebView2NavigationStartingEventArgs::get_NavigationId");
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }

  // Starts as false, so a navigation that no handler objects to is not cancelled.
  bool cancel = false;

 private:
  std::wstring uri_;
  UINT64 id_;
};

// Reports the end of a navigation. It is read-only for handlers, which have nothing left to decide
// at this point.
class NavigationCompletedArgs final
    : public Object<NotImplemented_ICoreWebView2NavigationCompletedEventArgs,
                    iids_of_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  // Success and status are stored independently and not checked against each other, so the caller
  // has to pass a pair that agrees.
  NavigationCompletedArgs(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : Object("navigation completed event args"), id_(id), success_(success), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    STANDIN_GUARD("ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess");
    if (value == nullptr) return E_POINTER;
    *value = success_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    STANDIN_GUARD("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus");
    if (value == nullptr) return E_POINTER;
    *value = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    STANDIN_GUARD("ICoreWebView2NavigationCompletedEventArgs::get_NavigationId");
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

// One message posted by a page, kept as plain text and offered in two forms: as the string itself
// and as JSON built on demand.
class WebMessageArgs final : public Object<NotImplemented_ICoreWebView2WebMessageReceivedEventArgs,
                                           iids_of_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::wstring source, std::wstring text)
      : Object("web message received event args"),
        source_(std::move(source)),
        text_(std::move(text)) {}
  // The source is whatever the constructor was given; a handler that filters messages by origin
  // sees exactly that text.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    STANDIN_GUARD("ICoreWebView2WebMessageReceivedEventArgs::get_Source");
    if (source == nullptr) return E_POINTER;
    *source = co_task_copy(source_);
    return S_OK;
  }
  // The page posted a string: its JSON form is the quoted string.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    STANDIN_GUARD("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson");
    if (json == nullptr) return E_POINTER;
    // Quotes and backslashes each get a backslash in front, so that the text cannot end the JSON
    // string early. For example, the five characters a"b\c become "a\"b\\c", nine with the outer
    // quotes, and an empty message becomes a pair of quotes.
    std::wstring quoted = L"\"";
    for (const wchar_t c : text_) {
      if (c == L'"' || c == L'\\') quoted += L'\\';
      quoted += c;
    }
    *json = co_task_copy(quoted + L"\"");
    return S_OK;
  }
  // Succeeds for each message, because the stored message is text. WebView2 itself refuses this
  // call when the page posted something other than a string.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    STANDIN_GUARD("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString");
    if (text == nullptr) return E_POINTER;
    *text = co_task_copy(text_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

// With the reason and exit code of an exited process, as runtimes from 110
// on give them.
class ProcessFailedArgs final : public Object<NotImplemented_ICoreWebView2ProcessFailedEventArgs2,
                                              iids_of_ICoreWebView2ProcessFailedEventArgs2> {
 public:
  // The three values are passed on as given; nothing here checks that the reason or exit code fits
  // the kind.
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                    COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exit_code)
      : Object("process failed event args"), kind_(kind), reason_(reason), exit_code_(exit_code) {}
  // The guard names the first version of the interface, which declares this method; the getters
  // below name the second, which added them. Keep that distinction when adding methods, as enter()
  // receives the name.
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    STANDIN_GUARD("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind");
    if (kind == nullptr) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
    STANDIN_GUARD("ICoreWebView2ProcessFailedEventArgs2::get_Reason");
    if (reason == nullptr) return E_POINTER;
    *reason = reason_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override {
    STANDIN_GUARD("ICoreWebView2ProcessFailedEventArgs2::get_ExitCode");
    if (code == nullptr) return E_POINTER;
    *code = exit_code_;
    return S_OK;
  }
  // Gives an empty description and succeeds, so a handler gets a valid string to read and free
  // rather than a null pointer.
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
    STANDIN_GUARD("ICoreWebView2ProcessFailedEventArgs2::get_ProcessDescription");
    if (description == nullptr) return E_POINTER;
    *description = co_task_copy(L"");
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
  int exit_code_;
};

// A permission question put to the handlers. The URI and kind describe it, and `state` carries the
// answer back to the code that raised the event.
class PermissionRequestedArgs final
    : public Object<NotImplemented_ICoreWebView2PermissionRequestedEventArgs,
                    iids_of_ICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionRequestedArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind)
      : Object("permission requested event args"), uri_(std::move(uri)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    STANDIN_GUARD("ICoreWebView2PermissionRequestedEventArgs::get_Uri");
    if (uri == nullptr) return E_POINTER;
    *uri = co_task_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    STANDIN_GUARD("ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind");
    if (kind == nullptr) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    STANDIN_GUARD("ICoreWebView2PermissionRequestedEventArgs::get_State");
    if (value == nullptr) return E_POINTER;
    *value = state;
    return S_OK;
  }
  // Stored without a check, and the last handler to call it decides. Setting DEFAULT again
  // withdraws an earlier answer.
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    STANDIN_GUARD("ICoreWebView2PermissionRequestedEventArgs::put_State");
    state = value;
    return S_OK;
  }

  // Unanswered, the runtime asks the person.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
};

// A download about to start, with two independent answers: cancelling does not mark it as handled,
// and marking it as handled does not cancel it.
class DownloadStartingArgs final
    : public Object<NotImplemented_ICoreWebView2DownloadStartingEventArgs,
                    iids_of_ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadStartingArgs() : Object("download starting event args") {}
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    STANDIN_GUARD("ICoreWebView2DownloadStartingEventArgs::get_Cancel");
    if (value == nullptr) return E_POINTER;
    *value = cancel ? TRUE : FALSE;
    return S_OK;
  }
  // Any non-zero BOOL is taken as true, as in the navigation event's put_Cancel.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    STANDIN_GUARD("ICoreWebView2DownloadStartingEventArgs::put_Cancel");
    cancel = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    STANDIN_GUARD("ICoreWebView2DownloadStartingEventArgs::get_Handled");
    if (value == nullptr) return E_POINTER;
    *value = handled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    STANDIN_GUARD("ICoreWebView2DownloadStartingEventArgs::put_Handled");
    handled = value != FALSE;
    return S_OK;
  }

  // Unanswered, the download goes ahead, shown in the runtime's bar.
  bool cancel = false;
  // In WebView2, setting this hides the default download display while the download itself may
  // still go on.
  bool handled = false;
};

// Raised by Environment::browser_exited, which runs its body once per environment.
class BrowserExitedArgs final
    : public Object<NotImplemented_ICoreWebView2BrowserProcessExitedEventArgs,
                    iids_of_ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  BrowserExitedArgs() : Object("browser process exited event args") {}
  // The exit kind is a constant: each exit is reported as a failure, never as a normal shutdown.
  HRESULT STDMETHODCALLTYPE
  get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    STANDIN_GUARD("ICoreWebView2BrowserProcessExitedEventArgs::get_BrowserProcessExitKind");
    if (kind == nullptr) return E_POINTER;
    *kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    return S_OK;
  }
};

// The handlers added to one event of one object, in the order added.
template <class Handler>
class Event {
 public:
  // A null handler or token gives E_INVALIDARG, not the E_POINTER of the getters above. Adding the
  // same handler twice makes two entries with separate tokens, and it is then called twice for
  // each event.
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_INVALIDARG;
    // Incremented before use, so the first token is 1 and a zero-initialised token never matches
    // an entry.
    token->value = ++last_token_;
    handlers_.emplace_back(token->value, Ref<Handler>::share(handler));
    return S_OK;
  }
  // A token that is unknown or already removed erases nothing and still gives S_OK, so removing
  // twice does no harm.
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(handlers_, [&token](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // Calls every handler; one that removes handlers meanwhile does not
  // disturb the others.
  template <class Sender, class Args>
  void raise(Sender* sender, Args* args) {
    // The loop runs over a copy, because add() or remove() called from a handler would invalidate
    // iterators into the member. The copied references also keep the handlers alive until the loop
    // ends. A handler removed during the loop is therefore still called this time, and one added
    // is first called at the next event.
    const auto handlers = handlers_;
    for (const auto& [token, handler] : handlers) handler->Invoke(sender, args);
  }
  // The token counter is kept, so a token from before the clear cannot match a handler added after
  // it.
  void clear() { handlers_.clear(); }

 private:
  __int64 last_token_ = 0;
  // Each entry pairs the token with a counted reference, so a handler lives at least until it is
  // removed or the list is cleared.
  std::vector<std::pair<__int64, Ref<Handler>>> handlers_;
};

}  // namespace quellmar::standin
