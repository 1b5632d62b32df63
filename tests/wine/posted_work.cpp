// See posted_work.hpp. Each posted function travels as a heap object whose
// pointer is the message's parameter; the window procedure takes it back and
// runs it, and the destructor frees what is still queued.
#include "posted_work.hpp"

namespace quellmar::test {

namespace {

constexpr UINT run_work = WM_APP + 7;
constexpr wchar_t window_class[] = L"QuellmarTestPostedWork";

}  // namespace

PostedWork::PostedWork() {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = &PostedWork::procedure;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = window_class;
  // A second registration (a second object) fails harmlessly.
  ::RegisterClassExW(&type);
  window_ = ::CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              type.hInstance, nullptr);
}

PostedWork::~PostedWork() {
  if (window_ == nullptr) return;
  MSG message;
  while (::PeekMessageW(&message, window_, run_work, run_work, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(message.lParam);
  }
  ::DestroyWindow(window_);
}

bool PostedWork::post(std::function<void()> work) const {
  if (window_ == nullptr) return false;
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  if (!::PostMessageW(window_, run_work, 0, reinterpret_cast<LPARAM>(owned.get()))) return false;
  owned.release();
  return true;
}

LRESULT CALLBACK PostedWork::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != run_work) return ::DefWindowProcW(window, message, wparam, lparam);
  const std::unique_ptr<std::function<void()>> work(
      reinterpret_cast<std::function<void()>*>(lparam));
  // Called from the message loop of a program that knows nothing of it.
  try {
    (*work)();
  } catch (...) {
  }
  return 0;
}

}  // namespace quellmar::test
