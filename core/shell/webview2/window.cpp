// The WebView2 backend's window: a frameless top-level window with the
// system's shadow, shown and focused as it is made, fixed at the configured
// logical size fitted to its monitor (window_geometry.hpp), centred on the
// work area, carrying the program's icon; its window procedure (DPI
// changes, the web view's size, scale and visibility, closing) and the
// posting of work onto its thread. Depends on user32, dwmapi and shcore.
#ifdef _WIN32

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windows.h>

#include <memory>
#include <utility>

#include "build_config.hpp"
#include "platform/system.hpp"
#include "shell/messages.hpp"
#include "shell/webview2/state.hpp"
#include "shell/window_geometry.hpp"

namespace quellmar::shell::webview2 {

namespace {

using text::to_wide;

// Wakes the window for the work waiting in ShellState::posted.
constexpr UINT run_posted_work = WM_APP + 1;
// IDC_ARROW, which the headers spell as a narrow string without UNICODE.
const LPCWSTR arrow_cursor = MAKEINTRESOURCEW(32512);
// The application icon group, as the resources give it.
constexpr WORD icon_resource = 32512;

ShellState* state_of(HWND window) {
  // Win32 hands pointers over as integers, here and in the messages' LPARAM.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<ShellState*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

std::string last_error_text() {
  return platform::system_error_text(static_cast<int>(::GetLastError()));
}

// The web view fills the whole window: there is no frame.
void fit_web_view(const ShellState& state) {
  if (!state.controller) return;
  RECT client{};
  ::GetClientRect(state.window, &client);
  // A failure leaves the old bounds; the next WM_SIZE tries again.
  (void)state.controller->put_Bounds(client);
}

// Borderless, yet with the shadow and the minimise animation the system gives
// a captioned window: the frame is extended one pixel into the client area,
// which WM_NCCALCSIZE makes the whole window.
void extend_frame(HWND window) {
  const MARGINS margins{1, 1, 1, 1};
  // Without composition (never on Windows 10 and later) the window only
  // lacks its shadow.
  (void)::DwmExtendFrameIntoClientArea(window, &margins);
}

// Whether the person can see the page: the runtime is told, as its
// reference asks, since the web view's own window learns nothing of its
// parent being minimised or hidden.
void show_web_view(const ShellState& state, bool visible) {
  // Missed, the view only goes on drawing unseen until the next change.
  if (state.controller) (void)state.controller->put_IsVisible(visible ? TRUE : FALSE);
}

// The page is drawn at the window's own scale, the fit's: never the
// runtime's monitor scale times the person's text size, which would shrink
// the page's fixed viewport and cut the wizard off.
HRESULT scale_page(const ShellState& state) {
  auto scaled = state.controller.query<ICoreWebView2Controller3>(IID_ICoreWebView2Controller3);
  if (!scaled) return E_NOINTERFACE;
  return first_failure({scaled->put_ShouldDetectMonitorScaleChanges(FALSE),
                        scaled->put_RasterizationScale(state.scale)});
}

PixelRect work_area_of(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(monitor, &info)) return {};
  const RECT& work = info.rcWork;
  return {work.left, work.top, work.right, work.bottom};
}

void move_to(HWND window, const PixelRect& rect) {
  ::SetWindowPos(window, nullptr, rect.left, rect.top, rect.width(), rect.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT on_dpi_changed(ShellState& state, WPARAM wparam, LPARAM lparam) {
  state.dpi = HIWORD(wparam);
  const auto* suggested =
      reinterpret_cast<const RECT*>(lparam);  // NOLINT(performance-no-int-to-ptr)
  const WindowConfig& config = state.context->window;
  const PixelRect rect{suggested->left, suggested->top, suggested->right, suggested->bottom};
  const PlacedWindow placed = window_after_dpi_change(
      rect, work_area_of(::MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST)), state.dpi,
      config.width, config.height);
  state.scale = placed.scale;
  // Refused, the page keeps its old scale in the new size: still whole.
  if (state.controller) (void)scale_page(state);
  move_to(state.window, placed.rect);
  return 0;
}

// The size WM_DPICHANGED will suggest: the fit for the monitor the window
// is going to, which is the one holding most of it when its DPI changes.
SIZE size_for_dpi(const ShellState& state, unsigned dpi) {
  const WindowConfig& config = state.context->window;
  const PixelRect area = work_area_of(::MonitorFromWindow(state.window, MONITOR_DEFAULTTONEAREST));
  const WindowFit fit = fit_window(area.width(), area.height(), dpi, config.width, config.height);
  return {fit.width, fit.height};
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create =
        reinterpret_cast<const CREATESTRUCTW*>(lparam);  // NOLINT(performance-no-int-to-ptr)
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  ShellState* state = state_of(window);
  if (state == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);

  switch (message) {
    case run_posted_work:
      for (auto& work : state->posted->take()) {
        // Nothing may unwind through user32's frames. One answer or event
        // is lost; the program goes on, as after any failed call.
        try {
          work(*state);
        } catch (...) {  // NOLINT(bugprone-empty-catch): dropped, as said above
        }
      }
      return 0;
    case WM_NCCALCSIZE:
      return 0;  // the client area is the whole window
    case WM_NCHITTEST:
      // No edge to resize by; dragging is asked for by the page.
      return HTCLIENT;
    case WM_DWMCOMPOSITIONCHANGED:
      extend_frame(window);
      return 0;
    case WM_GETDPISCALEDSIZE:
      *reinterpret_cast<SIZE*>(lparam) =  // NOLINT(performance-no-int-to-ptr)
          size_for_dpi(*state, static_cast<unsigned>(wparam));
      return TRUE;
    case WM_DPICHANGED:
      return on_dpi_changed(*state, wparam, lparam);
    // The web view's answers to the window's own changes: a failure has no
    // one to be told to, and the next change tries again.
    case WM_SIZE:
      show_web_view(*state, wparam != SIZE_MINIMIZED && ::IsWindowVisible(window));
      fit_web_view(*state);
      return 0;
    case WM_SHOWWINDOW:
      // Sent before the window's visibility changes.
      show_web_view(*state, wparam != FALSE && !::IsIconic(window));
      break;
    case WM_MOVE:
      if (state->controller) (void)state->controller->NotifyParentWindowPositionChanged();
      return 0;
    case WM_SETFOCUS:
      if (state->controller) {
        (void)state->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      }
      return 0;
    case WM_SYSCOMMAND:
      // The window has one size: no maximise from the system menu or keys.
      if ((wparam & 0xFFF0) == SC_MAXIMIZE || (wparam & 0xFFF0) == SC_SIZE) return 0;
      break;
    case WM_ERASEBKGND:
      return 1;  // the web view paints everything
    case WM_DESTROY:
      if (state->posted) state->posted->close();
      // The window goes either way; the references below are dropped.
      if (state->controller) (void)state->controller->Close();
      state->view.reset();
      state->controller.reset();
      state->window = nullptr;
      state->window_gone = true;
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

HICON load_icon(HINSTANCE instance, int width_metric, int height_metric) {
  return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                                         ::GetSystemMetrics(width_metric),
                                         ::GetSystemMetrics(height_metric), LR_SHARED));
}

// The work area and DPI of the monitor under the mouse, where the person who
// started the program is looking.
std::pair<PixelRect, unsigned> target_monitor() {
  POINT cursor{};
  ::GetCursorPos(&cursor);
  const HMONITOR monitor = ::MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY);
  UINT dpi_x = standard_dpi;
  UINT dpi_y = standard_dpi;
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = standard_dpi;
  return {work_area_of(monitor), dpi_x};
}

// Shown, focused, as it is made: a web view that navigates in a hidden
// parent can stay blank and deaf to clicks.
void show_window(const ShellState& state) {
  const WindowConfig& config = state.context->window;
  if (!config.visible) return;
  ::ShowWindow(state.window, config.focused ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
  // ShowWindow activates the window only where the system lets it; the
  // person who started the program is waiting for this window.
  if (config.focused) ::SetForegroundWindow(state.window);
  ::UpdateWindow(state.window);
}

}  // namespace

void post_to_window(const std::shared_ptr<PostedWork>& posted,
                    std::function<void(ShellState&)> work) {
  if (posted) posted->push(std::move(work));
}

void post_to_page(ShellState& state, const std::string& message) {
  if (!state.view) return;
  // Fails only for a web view that is closing, whose page is going too.
  (void)state.view->PostWebMessageAsJson(to_wide(message).c_str());
}

void end_application(ShellState& state, int status) {
  state.exit_status = status;
  if (state.window != nullptr) ::DestroyWindow(state.window);
}

std::expected<HWND, std::string> create_window(ShellState& state) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class_info{};
  window_class_info.cbSize = sizeof window_class_info;
  window_class_info.lpfnWndProc = window_procedure;
  window_class_info.hInstance = instance;
  window_class_info.hCursor = ::LoadCursorW(nullptr, arrow_cursor);
  window_class_info.hIcon = load_icon(instance, SM_CXICON, SM_CYICON);
  window_class_info.hIconSm = load_icon(instance, SM_CXSMICON, SM_CYSMICON);
  window_class_info.lpszClassName = build::window_class;
  if (::RegisterClassExW(&window_class_info) == 0) {
    return std::unexpected(std::string(messages::no_window_class) + last_error_text());
  }

  const WindowConfig& config = state.context->window;
  const auto [work_area, dpi] = target_monitor();
  state.dpi = dpi;
  const PlacedWindow placed = initial_window(work_area, dpi, config.width, config.height);
  state.scale = placed.scale;
  const PixelRect& rect = placed.rect;
  // A captioned popup: WS_CAPTION earns the shadow and WS_SYSMENU with
  // WS_MINIMIZEBOX the taskbar's minimise and restore; without WS_THICKFRAME
  // and WS_MAXIMIZEBOX it neither resizes nor maximises.
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  if (config.minimizable) style |= WS_MINIMIZEBOX;
  const std::wstring title = to_wide(config.title);
  const HWND window =
      ::CreateWindowExW(WS_EX_APPWINDOW, build::window_class, title.c_str(), style, rect.left,
                        rect.top, rect.width(), rect.height(), nullptr, nullptr, instance, &state);
  if (window == nullptr) return std::unexpected(last_error_text());
  state.window = window;
  // One message wakes the window for all the work waiting; modal loops (a
  // drag, the folder dialog) dispatch it too.
  state.posted = std::make_shared<PostedWork>(
      [window] { return ::PostMessageW(window, run_posted_work, 0, 0) != FALSE; });

  // Placed on a monitor of another DPI than asked (the system decides), the
  // window takes that monitor's size.
  if (const unsigned actual = ::GetDpiForWindow(window); actual != 0 && actual != dpi) {
    state.dpi = actual;
    const PlacedWindow replaced = initial_window(work_area, actual, config.width, config.height);
    state.scale = replaced.scale;
    move_to(window, replaced.rect);
  }
  extend_frame(window);
  ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  show_window(state);
  return window;
}

std::expected<void, StartFailure> attach_web_view(ShellState& state) {
  if (const HRESULT failed = scale_page(state); failed == E_NOINTERFACE) {
    return std::unexpected(runtime_lacks("ICoreWebView2Controller3"));
  } else if (FAILED(failed)) {
    return std::unexpected(hresult_failure(StartCause::controller_failed, failed));
  }
  fit_web_view(state);
  show_web_view(state, ::IsWindowVisible(state.window) && !::IsIconic(state.window));
  // The focus came while there was no view to take it (WM_SETFOCUS).
  if (::GetFocus() == state.window) {
    (void)state.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  return {};
}

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
