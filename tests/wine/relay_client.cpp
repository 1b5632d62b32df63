// See relay_client.hpp. A reader thread splits what arrives into lines and
// posts each to the connecting thread, where it is decoded and handed to the
// events; sending happens on the connecting thread alone, so the socket needs
// no lock. Depends on ws2_32 and nlohmann/json.
#include "relay_client.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "posted_work.hpp"

namespace quellmar::test::page_relay {

namespace {

// Winsock for as long as the connection lives.
class Winsock {
 public:
  Winsock() {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  ~Winsock() {
    // WSACleanup must pair with a successful WSAStartup, so a failed start leaves nothing to undo.
    if (started_) ::WSACleanup();
  }
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

std::expected<unsigned short, std::string> relay_port() {
  wchar_t text[16] = {};
  const DWORD length = ::GetEnvironmentVariableW(port_variable, text, 16);
  // The call returns 0 when the variable is missing or empty, and the size it would need when the
  // text does not fit. A result of 16 or more therefore means the buffer does not hold the value.
  if (length == 0 || length >= 16) return std::unexpected("QUELLMAR_PAGE_RELAY_PORT is not set");
  const long port = std::wcstol(text, nullptr, 10);
  // Text without leading digits parses as 0 and is refused here too; the upper bound keeps the
  // cast below from wrapping, as 65536 would become 0.
  if (port <= 0 || port > 65535) return std::unexpected("QUELLMAR_PAGE_RELAY_PORT is no port");
  return static_cast<unsigned short>(port);
}

}  // namespace

struct RelayClient::State {
  // First member, so it is destroyed last and Winsock outlives everything that uses the socket.
  Winsock winsock;
  SOCKET socket = INVALID_SOCKET;
  RelayEvents events;
  // Read and written on the connecting thread alone: the reader reaches it only through posted
  // work.
  bool broken = false;
  // Declared after what its work touches and before the reader, so that the
  // reader stops first and queued work is dropped before the rest goes.
  PostedWork work;
  std::thread reader;

  void dispatch(const std::string& line);
  void report_broken() {
    if (broken) return;
    broken = true;
    if (events.disconnected) events.disconnected();
  }
  // Runs on the reader thread. TCP keeps no message boundaries, so the unfinished tail stays in
  // `pending` until its newline arrives: after "a\nb", "a" is posted and "b" waits.
  void read_lines() {
    std::string pending;
    char buffer[16384];
    for (;;) {
      const int got = ::recv(socket, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        // The line is captured by value because `pending` changes before the work runs.
        work.post([this, line = pending.substr(0, end)] { dispatch(line); });
        pending.erase(0, end + 1);
      }
    }
    // Posted rather than called, so the lines received earlier are handled before `disconnected`,
    // and on the same thread.
    work.post([this] { report_broken(); });
  }
};

void RelayClient::State::dispatch(const std::string& line) {
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and is
  // dropped by the next check.
  const auto message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object()) return;
  const std::string op = message.value("op", "");
  if (op == "request" && events.request) {
    // Absent fields take the defaults given here, so a request without a method counts as GET.
    events.request(ResourceRequest{.id = message.value("id", std::uint64_t{0}),
                                   .uri = message.value("uri", ""),
                                   .method = message.value("method", "GET"),
                                   .kind = message.value("kind", "")});
  } else if (op == "message" && events.message) {
    events.message(
        PageMessage{.source = message.value("source", ""), .json = message.value("json", "")});
  } else if (op == "navigated" && events.navigated) {
    events.navigated(Navigated{.uri = message.value("uri", ""), .ok = message.value("ok", false)});
  } else if (op == "unresponsive" && events.unresponsive) {
    events.unresponsive(message.value("reports", 1));
  }
}

// A failure at any step returns before the reader starts, so dropping the State needs no join.
std::expected<std::unique_ptr<RelayClient>, std::string> RelayClient::connect(RelayEvents events) {
  auto port = relay_port();
  if (!port) return std::unexpected(port.error());
  auto state = std::make_unique<State>();
  if (!state->winsock.started()) return std::unexpected("Winsock did not start");
  if (!state->work.valid()) return std::unexpected("no window for the relay's work");
  state->socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (state->socket == INVALID_SOCKET) return std::unexpected("no socket for the relay");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(*port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::connect(state->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(state->socket);
    return std::unexpected("the page relay does not answer on port " + std::to_string(*port));
  }
  // Small messages (web messages, visibility) must not wait for more.
  const BOOL no_delay = TRUE;
  ::setsockopt(state->socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
               sizeof no_delay);
  // The events must be in place before the reader starts, since it can post work at once. The
  // reader keeps a raw pointer, which stays valid because moving the unique_ptr does not move the
  // State.
  state->events = std::move(events);
  state->reader = std::thread([raw = state.get()] { raw->read_lines(); });
  return std::unique_ptr<RelayClient>(new RelayClient(std::move(state)));
}

RelayClient::RelayClient(std::unique_ptr<State> state) : state_(std::move(state)) {}

RelayClient::~RelayClient() {
  // Ends the reader's recv; the host sees the connection close.
  ::shutdown(state_->socket, SD_BOTH);
  ::closesocket(state_->socket);
  // The reader works on the State through a raw pointer, so it must have ended before the State is
  // destroyed.
  if (state_->reader.joinable()) state_->reader.join();
}

// Line and body go out as one run of bytes, so no other message can fall between them. Once the
// connection is broken, calls do nothing.
void RelayClient::send(const std::string& line, std::string_view body) {
  if (state_->broken) return;
  std::string bytes = line + "\n";
  bytes.append(body);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Chunks of at most 1 MiB keep the length within the int that ::send takes. It may accept less
    // than asked, so the loop advances by what was written.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20));
    const int written = ::send(state_->socket, bytes.data() + sent, chunk, 0);
    if (written <= 0) {
      // Calls `disconnected` from inside the caller's own send, before it returns.
      state_->report_broken();
      return;
    }
    sent += static_cast<std::size_t>(written);
  }
}

void RelayClient::add_script(std::string_view script) {
  send(nlohmann::json{{"op", "script"}, {"text", script}}.dump());
}

void RelayClient::navigate(std::string_view uri) {
  send(nlohmann::json{{"op", "navigate"}, {"uri", uri}}.dump());
}

void RelayClient::respond(std::uint64_t id, const ResourceResponse& response) {
  // The body follows the JSON as raw bytes, so it may hold newlines or binary data; "size" tells
  // the host where it ends. The replace handler turns invalid UTF-8 in the reason or headers into
  // U+FFFD, where dump would otherwise throw.
  send(nlohmann::json{{"op", "response"},
                      {"id", id},
                      {"status", response.status},
                      {"reason", response.reason},
                      {"headers", response.headers},
                      {"size", response.body.size()}}
           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
       response.body);
}

void RelayClient::post_json(std::string_view json) {
  // The JSON text travels as a string inside the message, so it is escaped once more and its
  // newlines cannot end the line early.
  send(nlohmann::json{{"op", "post"}, {"json", json}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void RelayClient::post_string(std::string_view text) {
  // Encodes the text as a JSON string first: hi becomes "hi" with its quotes, which post_json then
  // wraps.
  post_json(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void RelayClient::visible(bool visible) {
  send(nlohmann::json{{"op", "visible"}, {"value", visible}}.dump());
}

void RelayClient::closed() {
  // Only tells the host; the socket stays open until the destructor.
  send(nlohmann::json{{"op", "closed"}}.dump());
}

}  // namespace quellmar::test::page_relay
