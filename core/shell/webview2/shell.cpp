// The WebView2 backend of run_application: finds and starts the Microsoft
// Edge WebView2 Runtime without Microsoft's loader, makes the one frameless
// window, puts a locked-down web view in it with the bridge script, serves
// the page's own scheme from the asset set and routes page calls
// (startup.cpp, view.cpp). Answers and events from other
// threads reach the page through the window's message queue, in the order
// they were sent.
//
// Every start either gets the page's first call, each step answering
// within start_bound, or fails: then no window is left, the person is told
// why in a box, and run_application fails with the reason. A browser
// process that exits later, or a page lost too often, ends the program the
// same way, as a failure after the start. Depends on the WebView2 SDK's
// headers (no loader DLL), ole32 and user32.
#ifdef _WIN32

#include "shell/shell.hpp"

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "shell/content_policy.hpp"
#include "shell/messages.hpp"
#include "shell/webview2/failure_box.hpp"
#include "shell/webview2/startup.hpp"
#include "shell/webview2/state.hpp"

namespace quellmar::shell {

namespace webview2 {

namespace {

using Clock = std::chrono::steady_clock;

// COM for the window's thread, single-threaded as WebView2 requires.
class ComApartment {
 public:
  ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// The event loop until the window is gone. Until the page's first call it
// waits no later than the deadline of the step under way, which has then
// timed out.
void run_loop(ShellState& state) {
  MSG message;
  for (;;) {
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    DWORD wait = INFINITE;
    if (!state.start.open() && !state.failure) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(state.wait_deadline - Clock::now());
      if (left.count() <= 0) {
        fail(state, timed_out(state.phase));
        continue;
      }
      wait = static_cast<DWORD>(left.count());
    }
    // Input and the time-out alike end the wait; the loop looks at both.
    (void)::MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

}  // namespace

void begin_wait(ShellState& state) {
  state.wait_deadline = Clock::now() + start_bound;
}

void fail(ShellState& state, StartFailure failure) {
  // A window the person closed was asked to end: what fails after that,
  // a completion finding no window or web view, is no one's failure.
  if (state.failure || state.window_gone) return;
  state.failure = std::move(failure);
  state.failed_after_start = state.start.open();
  // Closing the window ends the loop; with no window, or a message queue
  // too full to take the close, the loop is ended directly.
  if (state.window == nullptr || !::PostMessageW(state.window, WM_CLOSE, 0, 0)) {
    ::PostQuitMessage(0);
  }
}

}  // namespace webview2

std::expected<int, ShellFailure> run_application(ShellSettings settings,
                                                 const ApplicationContext& context) {
  using namespace webview2;
  const ComApartment com;
  if (FAILED(com.result())) {
    return std::unexpected(
        ShellFailure{std::string(messages::no_com) + hresult_text(com.result())});
  }

  const auto owned = std::make_shared<ShellState>();
  ShellState& state = *owned;
  state.settings = std::move(settings);
  state.context = &context;
  state.policy_header = policy_header(context.policy);

  start_web_view(state);
  run_loop(state);
  state.window = nullptr;
  // A loop ended by anything but the window closing is a start that did
  // not finish. A window closed before the page's first call (by the
  // person, the system or a task manager) was asked to end, as after it.
  if (!state.failure && !state.start.open() && !state.window_gone) {
    state.failure = timed_out(state.phase);
    state.failure->detail = std::string(messages::loop_ended_first);
  }
  if (state.failure) {
    show_failure_box(*state.failure, context.window.title);
    return std::unexpected(ShellFailure{failure_reason(*state.failure), state.failed_after_start});
  }
  return state.exit_status;
}

}  // namespace quellmar::shell

#endif  // _WIN32
