// The loopback proxy of the Windows tests; see connect_proxy.hpp.
#include "connect_proxy.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string_view>
#include <type_traits>
#include <utility>

namespace quellmar::test {

// Runs a small HTTP proxy on a loopback port the system picks. The constructor opens the listener
// and starts the accept thread, which hands each client to serve() on a thread of its own. That
// reads one request head, records its first line under the mutex, then sends the script, answers
// with an error status or tunnels bytes to the target. Threads wait for input in short selects and
// recheck stopping_ between them, which lets the destructor join them. unused_port() stands apart
// and needs no proxy object.
static_assert(std::is_same_v<ConnectProxy::Socket, SOCKET>);

namespace {

// How long a wait for a socket lasts before the stop flag is looked at again.
constexpr long poll_microseconds = 100'000;
// Checked before each read, so a head can reach 16,383 + 4,096 = 20,479 bytes and still pass if
// its blank line came with that last read.
constexpr std::size_t head_limit = 16'384;

// A peer that has closed also counts as readable; the recv after it then returns 0. A timeout and
// a select error both give false.
bool readable(SOCKET socket) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  timeval wait{0, poll_microseconds};
  return ::select(0, &set, nullptr, nullptr, &wait) > 0;
}

// send may take only part of the bytes, so the rest is offered again. Empty input succeeds without
// a call, as when nothing followed the request head.
bool send_all(SOCKET socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = ::send(socket, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Connects to "host:port" over IPv4, as the test release server listens.
SOCKET connect_to(std::string_view authority) {
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return INVALID_SOCKET;
  const std::string host(authority.substr(0, colon));
  const std::string port(authority.substr(colon + 1));
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
  // Stops at the first address that connects; a failed socket is closed and reset to
  // INVALID_SOCKET so that the next address is tried.
  for (addrinfo* each = found; each != nullptr && server == INVALID_SOCKET; each = each->ai_next) {
    server = ::socket(each->ai_family, each->ai_socktype, each->ai_protocol);
    if (server == INVALID_SOCKET) continue;
    if (::connect(server, each->ai_addr, static_cast<int>(each->ai_addrlen)) != 0) {
      ::closesocket(server);
      server = INVALID_SOCKET;
    }
  }
  ::freeaddrinfo(found);
  return server;
}

}  // namespace

ConnectProxy::ConnectProxy(Mode mode, std::string script)
    : mode_(mode), script_(std::move(script)) {
  WSADATA data;
  started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The port stays 0, so bind picks a free one and getsockname reads it back into `local`.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int length = sizeof local;
  if (listener_ == INVALID_SOCKET ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(listener_, SOMAXCONN) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return;  // port_ stays 0: address() names no proxy and every test using it fails
  }
  port_ = ::ntohs(local.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  // The acceptor goes first, so connections_ can no longer grow while it is walked. The listener
  // and Winsock are released only after every thread using them has ended.
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
  if (started_) ::WSACleanup();
}

std::string ConnectProxy::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ConnectProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ConnectProxy::accept_loop() {
  while (!stopping_) {
    if (!readable(listener_)) continue;
    const SOCKET client = ::accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    // Only this thread touches the list until the destructor joins it.
    connections_.emplace_back([this, client] { serve(client); });
  }
}

void ConnectProxy::serve(Socket client) {
  std::string head;
  std::size_t end = std::string::npos;
  while (end == std::string::npos && head.size() < head_limit && !stopping_) {
    if (!readable(client)) continue;
    char buffer[4096];
    const int got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
    // Searches the whole head again, since the blank line may be split between two reads.
    end = head.find("\r\n\r\n");
  }
  if (end == std::string::npos) {
    ::closesocket(client);
    return;
  }
  const std::string line = head.substr(0, head.find("\r\n"));
  {
    // Recorded before any answer is sent, so a client that has its answer finds its request in
    // requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(line);
  }
  const std::string_view request(line);
  const auto space = request.find(' ');
  const std::string_view method = request.substr(0, space);
  const std::string_view target =
      space == std::string_view::npos
          ? std::string_view()
          : request.substr(space + 1, request.find(' ', space + 1) - space - 1);

  SOCKET server = INVALID_SOCKET;
  if (method == "GET" && target.ends_with("/proxy.pac")) {
    send_all(client,
             "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
             "Content-Length: " +
                 std::to_string(script_.size()) + "\r\nConnection: close\r\n\r\n" + script_);
  } else if (method != "CONNECT") {
    send_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  } else if (mode_ == Mode::refuse) {
    send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  } else if ((server = connect_to(target)) == INVALID_SOCKET) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  } else if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
             send_all(server, std::string_view(head).substr(end + 4))) {
    // The tunnel: whatever either side sends goes to the other, until one
    // of them closes.
    bool open = true;
    while (open && !stopping_) {
      // select overwrites the set with the ready sockets, so it is filled anew each round.
      fd_set set;
      FD_ZERO(&set);
      FD_SET(client, &set);
      FD_SET(server, &set);
      timeval wait{0, poll_microseconds};
      if (::select(0, &set, nullptr, nullptr, &wait) <= 0) continue;
      for (const auto& [from, to] : {std::pair{client, server}, std::pair{server, client}}) {
        if (!open || !FD_ISSET(from, &set)) continue;
        char buffer[16'384];
        const int got = ::recv(from, buffer, sizeof buffer, 0);
        // An end or error on either side ends both directions; `open` also skips the second pair
        // in this round.
        open = got > 0 && send_all(to, std::string_view(buffer, static_cast<std::size_t>(got)));
      }
    }
  }
  if (server != INVALID_SOCKET) ::closesocket(server);
  ::closesocket(client);
}

// Binds without listening, reads the port and closes the socket, so nothing reserves the port
// afterwards. Returns 0 on failure.
int unused_port() {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  int port = 0;
  const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int length = sizeof local;
  if (probe != INVALID_SOCKET &&
      ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    port = ::ntohs(local.sin_port);
  }
  if (probe != INVALID_SOCKET) ::closesocket(probe);
  ::WSACleanup();
  return port;
}

}  // namespace quellmar::test
