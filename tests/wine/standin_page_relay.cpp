// The test runtime's web view as the page relay's: with QUELLMAR_PAGE_RELAY_PORT
// set, the web view connects to the relay on the host (relay_client.hpp) and a
// real browser there shows the page. Each resource the browser asks for goes
// through the program's WebResourceRequested handler as a document request
// does in the runtime's own loads, each message the page posts reaches its
// WebMessageReceived handler, and the end of the browser's load ends the
// navigation. The web view's own file calls these at the few places where a
// relayed view differs.
#include <nlohmann/json.hpp>

#include "standin_runtime.hpp"
#include "standin_web_view.hpp"
#include "text/utf16.hpp"

namespace quellmar::standin {

namespace {

using text::to_utf8;
using text::to_wide;
namespace relay = test::page_relay;

std::string read_all(IStream* stream) {
  std::string bytes;
  char buffer[65536];
  ULONG got = 0;
  while (stream != nullptr && SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

}  // namespace

void WebView::connect_relay() {
  if (::GetEnvironmentVariableW(relay::port_variable, nullptr, 0) == 0) return;
  auto client = relay::RelayClient::connect(relay::RelayEvents{
      .request = [this](const relay::ResourceRequest& request) { relay_request(request); },
      .message = [this](const relay::PageMessage& message) { relay_message(message); },
      .navigated = [this](const relay::Navigated& navigated) { relay_navigated(navigated); },
      .unresponsive = [this](int reports) { report_unresponsive(reports); },
      .disconnected = [] { Runtime::get().record("page_relay", "disconnected"); },
  });
  if (!client) {
    Runtime::get().fault("page relay: " + client.error());
    return;
  }
  relay_ = std::move(*client);
}

void WebView::relay_visible(bool visible) {
  if (relay_) relay_->visible(visible);
}

// A request the program does not answer fails in the browser, as a request
// of an own scheme fails in the runtime.
void WebView::relay_request(const relay::ResourceRequest& request) {
  relay::ResourceResponse answer;
  const std::wstring uri = to_wide(request.uri);
  const bool filtered = std::ranges::any_of(
      filters_, [&uri](const Filter& filter) { return matches(filter.pattern, uri); });
  if (!closed_ && !gone_ && filtered) {
    const auto args = Ref<ResourceRequestedArgs>::adopt(new ResourceRequestedArgs(uri));
    resource_requested.raise(static_cast<ICoreWebView2*>(this), args.get());
    Response* response = environment_->own_response(args->response.get());
    if (args->response && response == nullptr) {
      Runtime::get().fault("a response the runtime did not make");
    } else if (response != nullptr) {
      answer = {.status = response->status,
                .reason = to_utf8(response->reason),
                .headers = to_utf8(response->headers),
                .body = read_all(response->content.get())};
    }
  }
  relay_->respond(request.id, answer);
}

void WebView::relay_message(const relay::PageMessage& message) {
  if (closed_ || gone_ || !settings_->value("IsWebMessageEnabled")) return;
  const auto value = nlohmann::json::parse(message.json, nullptr, false);
  // The page's bridge posts text only; anything else is not for the program.
  if (!value.is_string()) {
    Runtime::get().record("page_posted_json", message.json);
    return;
  }
  const auto args = Ref<WebMessageArgs>::adopt(
      new WebMessageArgs(to_wide(message.source), to_wide(value.get<std::string>())));
  message_received.raise(static_cast<ICoreWebView2*>(this), args.get());
}

void WebView::relay_navigated(const relay::Navigated& navigated) {
  // A navigation replaced meanwhile was completed as cancelled already.
  if (closed_ || gone_ || pending_ != relay_navigation_) return;
  if (navigated.ok) {
    source_ = to_wide(navigated.uri);
    ++document_;
    Runtime::get().record("page", source_);
  }
  complete(relay_navigation_, navigated.ok,
           navigated.ok ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                        : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  if (navigated.ok && !closed_ && !gone_) page_loaded();
}

}  // namespace quellmar::standin
