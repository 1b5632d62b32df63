// See single_instance.hpp. The lock file tells who is first: the
// kernel drops it with the process, so a copy that crashed leaves nothing
// that stops the next start, and a socket file found beside a lock we hold
// is such a leftover. The folder is the user's private one, which no other
// user can write, and the socket is the user's alone, so no other user can
// reach it, bind its name or fill its queue.
#include "shell/webkitgtk/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/private_folder.hpp"
#include "shell/messages.hpp"

namespace quellmar::shell::webkitgtk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char present_request = 'p';
// Room for the requests of a first copy that is busy for a moment; once it
// is full, connecting fails at once instead of waiting.
constexpr int listen_backlog = 8;
// Between looks at a first copy that holds the lock but is not listening yet.
constexpr std::chrono::milliseconds starting_pause{50};

// "quellmar-installer-<display>" with anything but letters, digits and
// ".:-_" replaced: a display name may hold a path ("/tmp/launch-x/org:0").
std::string file_stem(std::string_view display) {
  std::string stem = "quellmar-installer-";
  for (const char c : display) {
    const bool plain = g_ascii_isalnum(c) || c == '.' || c == ':' || c == '-' || c == '_';
    stem += plain ? c : '_';
  }
  return stem;
}

std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

enum class Handover { taken, nobody_listening, not_taken };

// Connects without blocking and waits until `deadline` at most for the
// first copy to say that its window came forward.
Handover hand_over(const sockaddr_un& to, Clock::time_point deadline) {
  const OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return Handover::not_taken;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    // A full queue answers EAGAIN at once: the first copy is there but
    // has not taken the requests before ours.
    return errno == EAGAIN ? Handover::not_taken : Handover::nobody_listening;
  }
  if (::send(fd.get(), &present_request, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
    return Handover::not_taken;
  }
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Handover::not_taken;
    pollfd wait{fd.get(), POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    char answer = 0;
    const bool shown =
        ready == 1 && ::recv(fd.get(), &answer, 1, MSG_DONTWAIT) == 1 && answer == present_request;
    return shown ? Handover::taken : Handover::not_taken;
  }
}

// The socket is made the user's alone before anyone can connect: the
// folder keeps other users from replacing it, its mode from reaching it.
OwnedFd listen_at(const sockaddr_un& at) {
  OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      ::chmod(at.sun_path, 0600) != 0 || ::listen(fd.get(), listen_backlog) != 0) {
    return OwnedFd();
  }
  return fd;
}

std::string not_answering(std::string_view display) {
  return std::string(messages::other_copy_not_answering) + std::string(display) +
         " but did not answer within " + std::to_string(SingleInstance::answer_limit.count()) +
         " ms";
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<SingleInstance::Claim, std::string> SingleInstance::claim(
    std::string_view display, std::function<void()> show) {
  const auto deadline = Clock::now() + answer_limit;
  // Without a private folder there is nowhere safe to meet: run alone.
  const auto folder = platform::private_temp_directory(platform::private_folder_name);
  if (!folder) return Claim{};
  const std::string stem = file_stem(display);
  const fs::path socket_path = fs::path(*folder) / (stem + ".socket");
  const auto address = socket_address(socket_path);
  OwnedFd lock(::open((fs::path(*folder) / (stem + ".lock")).c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!address || !lock) return Claim{};

  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      ::unlink(socket_path.c_str());  // a crashed first copy's, if any
      OwnedFd listener = listen_at(*address);
      if (!listener) return Claim{};
      return Claim{StartRole::first,
                   std::unique_ptr<SingleInstance>(new SingleInstance(
                       std::move(lock), std::move(listener), socket_path, std::move(show)))};
    }
    if (errno != EWOULDBLOCK) return Claim{};
    switch (hand_over(*address, deadline)) {
      case Handover::taken:
        return Claim{StartRole::handed_over, nullptr};
      case Handover::not_taken:
        return std::unexpected(not_answering(display));
      case Handover::nobody_listening:
        break;  // the first copy is between taking the lock and listening
    }
    if (Clock::now() + starting_pause >= deadline) return std::unexpected(not_answering(display));
    std::this_thread::sleep_for(starting_pause);
  }
}

SingleInstance::SingleInstance(OwnedFd lock, OwnedFd listener, fs::path socket_path,
                               std::function<void()> show)
    : lock_(std::move(lock)),
      listener_(std::move(listener)),
      socket_path_(std::move(socket_path)),
      show_(std::move(show)) {
  listen_source_ = g_unix_fd_add(
      listener_.get(), G_IO_IN,
      [](gint fd, GIOCondition condition, gpointer data) -> gboolean {
        return on_connection(fd, condition, data);
      },
      this);
}

SingleInstance::~SingleInstance() {
  peers_.clear();
  if (listen_source_ != 0) g_source_remove(listen_source_);
  // Still holding the lock, so the name is ours to remove.
  ::unlink(socket_path_.c_str());
}

SingleInstance::Peer::~Peer() {
  if (watch != 0) g_source_remove(watch);
  if (timer != 0) g_source_remove(timer);
}

int SingleInstance::on_connection(int fd, unsigned, void* data) {
  auto& self = *static_cast<SingleInstance*>(data);
  // Each peer gets sources of its own: a silent one holds up nobody.
  for (;;) {
    OwnedFd accepted(::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!accepted) return G_SOURCE_CONTINUE;
    Peer& peer = self.peers_.emplace_back();
    peer.owner = &self;
    peer.fd = std::move(accepted);
    peer.watch = g_unix_fd_add(
        peer.fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint peer_fd, GIOCondition condition, gpointer peer_data) -> gboolean {
          return on_peer_ready(peer_fd, condition, peer_data);
        },
        &peer);
    peer.timer = g_timeout_add(static_cast<guint>(peer_limit.count()), on_peer_late, &peer);
  }
}

int SingleInstance::on_peer_ready(int fd, unsigned, void* data) {
  auto& peer = *static_cast<Peer*>(data);
  char request = 0;
  const auto got = ::recv(fd, &request, 1, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (got == 1 && request == present_request) {
    peer.owner->show_();
    // The peer waits for this byte; its socket has room for it.
    (void)::send(fd, &present_request, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  peer.watch = 0;  // ends by returning G_SOURCE_REMOVE
  peer.owner->drop(&peer);
  return G_SOURCE_REMOVE;
}

int SingleInstance::on_peer_late(void* data) {
  auto& peer = *static_cast<Peer*>(data);
  peer.timer = 0;
  peer.owner->drop(&peer);
  return G_SOURCE_REMOVE;
}

void SingleInstance::drop(const Peer* peer) {
  peers_.remove_if([peer](const Peer& item) { return &item == peer; });
}

}  // namespace quellmar::shell::webkitgtk
