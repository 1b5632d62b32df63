// One installer window per user and display: users double-click twice. The
// first copy holds a lock file and listens on a Unix socket, both in the
// user's private runtime folder and named for the display; a later copy
// hands it a request to bring its window to the front and ends. Every step
// of a later start is non-blocking or bounded, and the first copy reads its
// peers from GLib sources, never blocking the main loop on one. Linux backend
// only (GLib main loop).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shell/single_instance.hpp"

namespace quellmar::shell::webkitgtk {

// A file descriptor with one owner, closed when the owner goes.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class SingleInstance {
 public:
  struct Claim {
    StartRole role = StartRole::first;
    // Set for a first copy that others can reach; empty when no private
    // folder could be used, and then this copy simply runs on its own.
    std::unique_ptr<SingleInstance> instance;
  };

  // All a later start waits for the first copy to take its request.
  static constexpr std::chrono::milliseconds answer_limit{3000};
  // All the first copy waits for a connected peer's request.
  static constexpr std::chrono::milliseconds peer_limit{2000};

  // Forwards to a running first copy of this user on `display` (StartRole::
  // handed_over: this copy should end with status 0), or becomes the first
  // copy: then `show` runs on the main loop whenever a later copy starts.
  // Returns within answer_limit. An error means a first copy is there but
  // did not take the request in that time (stopped, or stuck): the request
  // stays queued, and this copy should end rather than open a second window.
  static std::expected<Claim, std::string> claim(std::string_view display,
                                                 std::function<void()> show);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  // One connected later copy, until it has sent its request, hung up or
  // run out of time.
  struct Peer {
    SingleInstance* owner = nullptr;
    OwnedFd fd;
    unsigned watch = 0;
    unsigned timer = 0;
    ~Peer();
  };

  SingleInstance(OwnedFd lock, OwnedFd listener, std::filesystem::path socket_path,
                 std::function<void()> show);
  static int on_connection(int fd, unsigned condition, void* data);
  static int on_peer_ready(int fd, unsigned condition, void* data);
  static int on_peer_late(void* data);
  void drop(const Peer* peer);

  OwnedFd lock_;  // declared first: released last, after the socket is gone
  OwnedFd listener_;
  std::filesystem::path socket_path_;
  std::function<void()> show_;
  unsigned listen_source_ = 0;
  std::list<Peer> peers_;  // a list: the sources hold pointers to its items
};

}  // namespace quellmar::shell::webkitgtk
