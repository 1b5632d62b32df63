// Work handed to one thread's message loop: a message-only window made on the
// owning thread, to which any thread posts functions; the window runs them on
// its thread, in the order they were posted. The page relay uses it to bring
// what its socket reader receives onto the web view's thread, and the relay
// runtime to raise events after the call that caused them has returned, as
// WebView2 does. Windows only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

namespace quellmar::test {

class PostedWork {
 public:
  // Makes the window on the calling thread; empty (valid() false) when the
  // system refuses it.
  PostedWork();
  PostedWork(const PostedWork&) = delete;
  PostedWork& operator=(const PostedWork&) = delete;
  ~PostedWork();

  bool valid() const { return window_ != nullptr; }
  // Queues `work` for the owning thread; false when it cannot be posted
  // (the window is gone), in which case `work` is dropped.
  bool post(std::function<void()> work) const;

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  HWND window_ = nullptr;
};

}  // namespace quellmar::test
