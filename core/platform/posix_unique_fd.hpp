// An owned POSIX file descriptor, closed when it goes: the owner that the
// POSIX sources of this layer give every descriptor they keep for a while,
// open files included (unique_file.hpp).
#pragma once

#include <unistd.h>

#include <utility>

namespace quellmar::platform {

class UniqueFd {
 public:
  using Native = int;

  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up, to a call that closes it and reports how.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (valid()) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace quellmar::platform
