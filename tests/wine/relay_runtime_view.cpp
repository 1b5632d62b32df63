// See relay_runtime_view.hpp. A navigation runs NavigationStarting here,
// then, unless cancelled, goes to the browser, whose answer ends it with
// NavigationCompleted. Resource requests wait for the program's handler,
// which answers within the call (deferrals are not relayed).
#include "relay_runtime_view.hpp"

#include <nlohmann/json.hpp>

#include "platform/win32_text.hpp"
#include "relay_runtime_resources.hpp"

namespace quellmar::test::relay_runtime {

namespace {

using platform::win32::to_utf8;
using platform::win32::to_wide;

// WebView2's filter patterns: '*' stands for any run of characters.
bool matches(std::wstring_view pattern, std::wstring_view text) {
  // The end of the recursion: a used-up pattern matches if the text is used up too, so a pattern
  // without '*' must fit the whole text.
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    // Tries the star as 0, 1, 2 and more characters. With "a*c" and "abbc", the rest "c" fails
    // against "bbc" and "bc", then fits "c". The bound includes text.size() so that a star at the
    // end can take everything, or nothing.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  // Characters compare exactly, so case matters and '?' stands for itself.
  return !text.empty() && pattern.front() == text.front() &&
         matches(pattern.substr(1), text.substr(1));
}

COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_of(std::string_view kind) {
  if (kind == "document") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  if (kind == "stylesheet") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET;
  if (kind == "image") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
  if (kind == "font") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT;
  if (kind == "script") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT;
  if (kind == "fetch") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
  // Whatever is not named above, an empty kind included, counts as OTHER.
  return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

// The whole of a response's content stream, from where it stands.
std::string read_all(IStream* stream) {
  std::string bytes;
  if (stream == nullptr) return bytes;
  char buffer[65536];
  for (;;) {
    // Reset for each read, so a Read that leaves it unset counts as the end.
    ULONG got = 0;
    const HRESULT result = stream->Read(buffer, sizeof buffer, &got);
    // Appended before the result is checked, so bytes delivered along with a failure are kept.
    // With full reads, 100000 bytes arrive as 65536, 34464 and then 0, which ends the loop.
    bytes.append(buffer, got);
    if (FAILED(result) || got == 0) break;
  }
  return bytes;
}

// Copies a program's response into the relay's own form. The response must not be null; on_request
// checks that first.
page_relay::ResourceResponse relayed(ICoreWebView2WebResourceResponse* response) {
  page_relay::ResourceResponse answer;
  response->get_StatusCode(&answer.status);
  // Starts as null because it is freed on both paths, and CoTaskMemFree does nothing with null.
  LPWSTR reason = nullptr;
  if (SUCCEEDED(response->get_ReasonPhrase(&reason)) && reason != nullptr) {
    answer.reason = to_utf8(reason);
  }
  ::CoTaskMemFree(reason);
  // Responses are made by this runtime's environment, which keeps the
  // program's header text as given.
  if (const auto* own = dynamic_cast<ResourceResponse*>(response)) {
    answer.headers = to_utf8(own->headers_text());
  }
  ComPtr<IStream> content;
  // A null stream passes through read_all as an empty body.
  if (SUCCEEDED(response->get_Content(content.put()))) answer.body = read_all(content.get());
  return answer;
}

}  // namespace

WebView::WebView(std::shared_ptr<Session> session)
    : session_(std::move(session)),
      settings_(ComPtr<ICoreWebView2Settings>::adopt(new Settings())) {
  // The newest view takes the place of an earlier one on the same session.
  session_->view = this;
}

WebView::~WebView() {
  // Cleared only if it still names this view. If a second view has registered since, destroying
  // the first must not cut the second off.
  if (session_->view == this) session_->view = nullptr;
}

// One fitting pattern is enough; with no filters nothing matches, and on_request answers each
// request with an empty response.
bool WebView::filtered(const std::wstring& uri) const {
  for (const auto& filter : filters_) {
    if (matches(filter, uri)) return true;
  }
  return false;
}

void WebView::on_request(const page_relay::ResourceRequest& request) {
  const std::wstring uri = to_wide(request.uri);
  // Both exits of this function respond with the request's id, so each request gets one answer
  // even when the program takes no interest in it.
  if (!filtered(uri) || resource_requested_.empty()) {
    session_->client->respond(request.id, {});
    return;
  }
  auto args = make<ResourceRequestedArgs>(
      make<ResourceRequest>(uri, to_wide(request.method))
          .query<ICoreWebView2WebResourceRequest>(IID_ICoreWebView2WebResourceRequest),
      context_of(request.kind));
  AddRef();  // a handler may drop the program's last reference
  resource_requested_.raise(static_cast<ICoreWebView2*>(this), args.get());
  // The handlers have all returned by now, so a response still missing means that none was given.
  session_->client->respond(request.id, args->response() != nullptr
                                            ? relayed(args->response())
                                            : page_relay::ResourceResponse{});
  // Comes last, since it may delete this view and session_ is used just above.
  Release();
}

void WebView::on_message(const page_relay::PageMessage& message) {
  // The false argument makes a parse error a discarded value instead of an exception; such a
  // message is dropped.
  const auto value = nlohmann::json::parse(message.json, nullptr, false);
  if (value.is_discarded()) return;
  std::optional<std::wstring> text;
  // A posted string hi travels as JSON with quotes and gets its text without them here. For an
  // object or a number the text stays unset, and TryGetWebMessageAsString fails.
  if (value.is_string()) text = to_wide(value.get<std::string>());
  auto args = make<WebMessageArgs>(to_wide(message.source), to_wide(message.json), text);
  AddRef();
  web_message_.raise(static_cast<ICoreWebView2*>(this), args.get());
  Release();
}

// The id is the one Navigate handed out last: after the first call the counter stands at 2, so 1
// is reported. Every failure has the same error status, whatever its cause.
void WebView::on_navigated(const page_relay::Navigated& navigated) {
  auto args =
      make<NavigationCompletedArgs>(navigated.ok,
                                    navigated.ok ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                 : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                                    next_navigation_ - 1);
  AddRef();
  navigation_completed_.raise(static_cast<ICoreWebView2*>(this), args.get());
  Release();
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  if (settings == nullptr) return E_POINTER;
  *settings = settings_.get();
  (*settings)->AddRef();
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  return NavigationStartingArgs::copy(source_, uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  if (uri == nullptr) return E_POINTER;
  // Taken during the call and not in the posted work, so ids follow the order of the calls.
  const UINT64 id = next_navigation_++;
  // The work below captures a bare this; this reference keeps the view alive until the Release at
  // its end.
  AddRef();
  session_->work.post([this, id, target = std::wstring(uri)] {
    auto starting = make<NavigationStartingArgs>(target, id);
    navigation_starting_.raise(static_cast<ICoreWebView2*>(this), starting.get());
    // Read after the whole round, so a later handler can undo an earlier cancellation. A cancelled
    // navigation completes here with its own id, and neither source_ nor the browser changes.
    if (starting->cancelled()) {
      auto completed = make<NavigationCompletedArgs>(
          false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id);
      navigation_completed_.raise(static_cast<ICoreWebView2*>(this), completed.get());
    } else {
      source_ = target;
      session_->client->navigate(to_utf8(target));
    }
    Release();
  });
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (script == nullptr) return E_POINTER;
  // Sent at once, whereas Navigate sends from posted work: a script added right after a Navigate
  // call still reaches the client first.
  session_->client->add_script(to_utf8(script));
  if (handler != nullptr) {
    session_->work.post([done = keep(handler)] { (*done)->Invoke(S_OK, L"relay-script"); });
  }
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  if (json == nullptr) return E_POINTER;
  const std::string text = to_utf8(json);
  // Text that does not parse is refused and nothing is sent; valid text goes out unchanged.
  if (!nlohmann::json::accept(text)) return E_INVALIDARG;
  session_->client->post_json(text);
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  if (text == nullptr) return E_POINTER;
  // Dumping a JSON string adds the quotes and escapes, so the page receives a string even if the
  // text looks like an object.
  session_->client->post_json(nlohmann::json(to_utf8(text)).dump());
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(const LPCWSTR uri,
                                               const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  if (uri == nullptr) return E_POINTER;
  // The context argument is not stored, so a pattern applies to every kind of resource.
  filters_.emplace_back(uri);
  return S_OK;
}

}  // namespace quellmar::test::relay_runtime
