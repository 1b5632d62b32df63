// The Windows end of the page relay: a test runtime standing in for WebView2
// hands the page to a real browser engine (Chromium, driven by
// tests/wine/page_relay on the host) through one loopback TCP connection.
// The host asks for each resource the page requests, delivers what the page
// posts and may have the renderer reported unresponsive; this end answers the requests with what
// the program's WebResourceRequested handler gave and passes on the program's scripts, its
// navigations and its posted messages. Everything the host sends arrives on
// the thread that connected, through its message loop.
//
// On the wire, each message is one line of JSON ({"op": ...}); a response
// line is followed by exactly "size" bytes of body. Windows only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quellmar::test::page_relay {

// The environment variable naming the host's loopback port.
inline constexpr wchar_t port_variable[] = L"QUELLMAR_PAGE_RELAY_PORT";

struct ResourceRequest {
  std::uint64_t id = 0;
  std::string uri;  // as the program would see it: quellmar://localhost/...
  std::string method;
  std::string kind;  // the browser's resource type: document, script, stylesheet...
};

// The program's answer to a request; status 0 means no handler answered
// and the browser fails the request, as the runtime would for an own scheme.
struct ResourceResponse {
  int status = 0;
  std::string reason;
  std::string headers;  // "Name: value" lines joined by "\n"
  std::string body;
};

struct PageMessage {
  std::string source;  // URI of the sending document, as the program sees it
  std::string json;    // the posted value, as JSON
};

struct Navigated {
  std::string uri;
  bool ok = false;
};

// What the host sends, each called on the connecting thread.
struct RelayEvents {
  std::function<void(const ResourceRequest&)> request;
  std::function<void(const PageMessage&)> message;
  std::function<void(const Navigated&)> navigated;
  // The host asks that the page's renderer be reported unresponsive this
  // many times, as a hung one is.
  std::function<void(int)> unresponsive;
  std::function<void()> disconnected;
};

class RelayClient {
 public:
  // Connects to 127.0.0.1 at the port in port_variable. Fails with a
  // description when the variable is missing or nothing listens.
  static std::expected<std::unique_ptr<RelayClient>, std::string> connect(RelayEvents events);
  RelayClient(const RelayClient&) = delete;
  RelayClient& operator=(const RelayClient&) = delete;
  ~RelayClient();

  // Each of these sends at once, on the connecting thread; a broken
  // connection is reported once, through `disconnected`.
  void add_script(std::string_view script);
  void navigate(std::string_view uri);
  void respond(std::uint64_t id, const ResourceResponse& response);
  void post_json(std::string_view json);
  void post_string(std::string_view text);
  void visible(bool visible);
  void closed();

 private:
  struct State;
  explicit RelayClient(std::unique_ptr<State> state);
  void send(const std::string& line, std::string_view body = {});
  std::unique_ptr<State> state_;
};

}  // namespace quellmar::test::page_relay
