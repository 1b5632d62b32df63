// See webkitgtk_single_instance.hpp. The peer's user is checked on both ends
// (SO_PEERCRED): abstract socket names are shared by every user of the
// machine, and nobody else may keep this copy from starting or make the
// first one act.
#include "shell/webkitgtk_single_instance.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace quellmar::shell {
namespace {

constexpr char present_request = 'p';
constexpr int answer_wait_ms = 3000;

// "\0quellmar-installer-<uid>-<display>": abstract, so nothing is left on
// disk and a crashed first copy frees the name.
std::pair<sockaddr_un, socklen_t> address() {
  const char* display = std::getenv("DISPLAY");
  const std::string name = std::string("quellmar-installer-") + std::to_string(::getuid()) + "-" +
                           (display != nullptr ? display : "");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path + 1, name.data(), length);
  return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)};
}

bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Asks a first copy to show itself; true once it said it did.
bool forward_to_first() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto [to, size] = address();
  bool shown = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), size) == 0 && peer_is_this_user(fd) &&
      ::send(fd, &present_request, 1, MSG_NOSIGNAL) == 1) {
    pollfd wait{fd, POLLIN, 0};
    char answer = 0;
    shown = ::poll(&wait, 1, answer_wait_ms) == 1 && ::recv(fd, &answer, 1, 0) == 1 &&
            answer == present_request;
  }
  ::close(fd);
  return shown;
}

int listen_as_first() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const auto [at, size] = address();
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), size) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::pair<SingleInstance::Role, std::unique_ptr<SingleInstance>> SingleInstance::claim(
    std::function<void()> show) {
  // Two tries: a first copy may be starting at this very moment.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (forward_to_first()) return {Role::forwarded, nullptr};
    if (const int listener = listen_as_first(); listener >= 0) {
      return {Role::first,
              std::unique_ptr<SingleInstance>(new SingleInstance(listener, std::move(show)))};
    }
  }
  return {Role::first, nullptr};
}

SingleInstance::SingleInstance(int listener, std::function<void()> show)
    : listener_(listener), show_(std::move(show)) {
  source_ = g_unix_fd_add(
      listener_, G_IO_IN,
      [](gint fd, GIOCondition condition, gpointer data) -> gboolean {
        return on_connection(fd, condition, data);
      },
      this);
}

SingleInstance::~SingleInstance() {
  if (source_ != 0) g_source_remove(source_);
  ::close(listener_);
}

int SingleInstance::on_connection(int fd, unsigned, void* data) {
  auto& self = *static_cast<SingleInstance*>(data);
  const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return G_SOURCE_CONTINUE;
  // The later copy writes its one byte at once; a peer that does not is let go.
  pollfd wait{peer, POLLIN, 0};
  char request = 0;
  if (peer_is_this_user(peer) && ::poll(&wait, 1, answer_wait_ms) == 1 &&
      ::recv(peer, &request, 1, 0) == 1 && request == present_request) {
    self.show_();
    (void)::send(peer, &present_request, 1, MSG_NOSIGNAL);
  }
  ::close(peer);
  return G_SOURCE_CONTINUE;
}

}  // namespace quellmar::shell
