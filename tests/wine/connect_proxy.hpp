// A proxy of the Windows tests on loopback (127.0.0.1, a free port), over
// Winsock. It reads one request head per connection and writes its request
// line down. A CONNECT request is then tunnelled (answered 200, bytes relayed
// both ways until either side closes) or, for a refusing proxy, answered 403;
// a GET of "/proxy.pac" is answered with the configuration script given to
// the proxy, so that one object can also play the script's server.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quellmar::test {

class ConnectProxy {
 public:
  enum class Mode { tunnel, refuse };
  // Winsock's SOCKET, kept out of this header so that its includers need not
  // order Winsock's header before windows.h.
  using Socket = std::uintptr_t;

  explicit ConnectProxy(Mode mode, std::string script = {});
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "127.0.0.1:<port>".
  std::string address() const;
  // The request lines received so far, in order.
  std::vector<std::string> requests() const;

 private:
  void accept_loop();
  void serve(Socket client);

  Mode mode_;
  std::string script_;
  bool started_ = false;
  Socket listener_ = ~Socket{0};  // INVALID_SOCKET
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A loopback port on which nothing listens (bound once, then closed).
int unused_port();

}  // namespace quellmar::test
