// A move-only owner of a Win32 HANDLE, closed when it goes: the owner that
// the Windows sources of this layer give every handle they keep for a
// while, open files included (unique_file.hpp). Without <windows.h>, since
// the portable file holders keep one: a HANDLE is a void*.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

namespace quellmar::platform::win32 {

class UniqueHandle {
 public:
  using Native = void*;

  UniqueHandle() = default;
  // Takes ownership; both null and INVALID_HANDLE_VALUE mean "none".
  explicit UniqueHandle(Native handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Native get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && std::bit_cast<std::intptr_t>(handle_) != -1; }
  // Gives the handle up, to a call that closes it and reports how.
  Native release() { return std::exchange(handle_, nullptr); }
  void reset(Native handle = nullptr) {
    if (valid()) close(handle_);
    handle_ = handle;
  }

 private:
  static void close(Native handle);

  Native handle_ = nullptr;
};

}  // namespace quellmar::platform::win32
