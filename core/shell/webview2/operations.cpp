// The WebView2 backend's half of the shell's own operations (see
// shell_operations.hpp): the folder dialog (the system's IFileOpenDialog),
// window minimise, close and drag, and the window's queries. Depends on
// user32, shell32, ole32 and advapi32.
#ifdef _WIN32

#include <shellscalingapi.h>
#include <shobjidl.h>
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "shell/messages.hpp"
#include "shell/shell_operations.hpp"
#include "shell/webview2/state.hpp"
#include "shell/window_geometry.hpp"

namespace quellmar::shell::webview2 {

namespace {

using json = nlohmann::ordered_json;
using text::to_utf8;
using text::to_wide;

// --- folder dialog ---------------------------------------------------------

// `path` when it is a folder, else its nearest parent folder that exists;
// empty when there is none.
std::string nearest_folder(std::string path) {
  while (!path.empty()) {
    const auto kind = platform::file_kind(path);
    if (kind && *kind == platform::FileKind::directory) return path;
    const auto separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return {};
    std::string parent = path.substr(0, separator);
    // "C:" is the drive's current folder, not its root.
    if (!parent.empty() && parent.back() == ':') parent += '\\';
    if (parent == path) return {};
    path = std::move(parent);
  }
  return {};
}

std::expected<std::string, std::string> file_system_path(IShellItem* item) {
  CoTaskString path;
  const HRESULT result = item->GetDisplayName(SIGDN_FILESYSPATH, path.put());
  if (FAILED(result)) {
    return std::unexpected(std::string(messages::chosen_item_without_path) + hresult_text(result));
  }
  return path.utf8();
}

// Runs the dialog, owned by the window, to its end. A modal loop: the window
// keeps painting and posted answers and events keep flowing meanwhile.
Outcome run_dialog(ShellState& state, const DialogRequest& request) {
  if (state.window == nullptr) return json(nullptr);
  ComPtr<IFileOpenDialog> dialog;
  HRESULT result = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put()));
  if (FAILED(result))
    return std::unexpected(std::string(messages::no_folder_dialog) + hresult_text(result));

  // Without its options the dialog would pick files, not folders.
  FILEOPENDIALOGOPTIONS options = 0;
  result = dialog->GetOptions(&options);
  if (SUCCEEDED(result)) {
    result = dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                                FOS_NOCHANGEDIR | FOS_PICKFOLDERS);
  }
  if (FAILED(result))
    return std::unexpected(std::string(messages::no_folder_dialog) + hresult_text(result));

  if (const std::string start = nearest_folder(request.default_path); !start.empty()) {
    ComPtr<IShellItem> folder;
    if (SUCCEEDED(::SHCreateItemFromParsingName(to_wide(start).c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(folder.put())))) {
      // Refused, the dialog opens where it would have anyway.
      (void)dialog->SetFolder(folder.get());
    }
  }

  result = dialog->Show(state.window);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return json(nullptr);
  if (FAILED(result))
    return std::unexpected(std::string(messages::folder_dialog_failed) + hresult_text(result));

  ComPtr<IShellItem> chosen;
  result = dialog->GetResult(chosen.put());
  if (FAILED(result))
    return std::unexpected(std::string(messages::no_folder_chosen) + hresult_text(result));
  auto path = file_system_path(chosen.get());
  if (!path) return std::unexpected(path.error());
  return json(*path);
}

// Not from inside the web view's message event: the dialog's modal loop runs
// once that event has returned.
void show_folder_dialog(ShellState& state, const DialogRequest& request, Reply reply) {
  post_to_window(state.posted, [request, reply = std::move(reply)](ShellState& current) {
    reply(run_dialog(current, request));
  });
}

// --- window ----------------------------------------------------------------

// The button that drags, which is the right one when the buttons are swapped.
bool primary_button_down() {
  const int key = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (::GetAsyncKeyState(key) & 0x8000) != 0;
}

// The system's move loop, as a press on a title bar starts it. The press was
// in the web view, whose window belongs to the runtime, so the capture is
// released first. Posted, so the loop does not run inside a web view event;
// skipped when the button is already up, or the loop would follow the mouse
// with no button held.
Outcome begin_drag(ShellState& state) {
  post_to_window(state.posted, [](ShellState& current) {
    if (current.window == nullptr || !primary_button_down()) return;
    POINT cursor{};
    if (!::GetCursorPos(&cursor)) return;
    ::ReleaseCapture();
    ::SendMessageW(current.window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
  });
  return json(nullptr);
}

WindowState window_state(ShellState& state) {
  const auto style = ::GetWindowLongW(state.window, GWL_STYLE);
  return {.visible = ::IsWindowVisible(state.window) != FALSE,
          .focused = ::GetForegroundWindow() == state.window,
          .minimized = ::IsIconic(state.window) != FALSE,
          .maximized = ::IsZoomed(state.window) != FALSE,
          .fullscreen = false,
          .resizable = (style & WS_THICKFRAME) != 0,
          .decorated = state.context->window.decorations};
}

WindowSize window_size(ShellState& state) {
  RECT client{};
  ::GetClientRect(state.window, &client);
  return {client.right - client.left, client.bottom - client.top};
}

WindowPosition window_position(ShellState& state) {
  RECT bounds{};
  ::GetWindowRect(state.window, &bounds);
  return {bounds.left, bounds.top};
}

std::string window_title(ShellState& state) {
  std::wstring title(static_cast<std::size_t>(::GetWindowTextLengthW(state.window)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(
      ::GetWindowTextW(state.window, title.data(), static_cast<int>(title.size()))));
  return to_utf8(title);
}

// The apps' light or dark mode, as the Settings app records it.
bool prefers_dark_theme() {
  DWORD light = 1;
  DWORD bytes = sizeof light;
  // Unset (older Windows) or unreadable, the mode is light.
  (void)::RegGetValueW(HKEY_CURRENT_USER,
                       L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes);
  return light == 0;
}

struct MonitorList {
  HMONITOR current = nullptr;
  std::vector<Monitor> monitors;
};

// The model of the display attached to the monitor's adapter output, as the
// system describes it ("Generic PnP Monitor"); none when it cannot say.
std::optional<std::string> monitor_model(const wchar_t* device) {
  DISPLAY_DEVICEW display{};
  display.cb = sizeof display;
  if (!::EnumDisplayDevicesW(device, 0, &display, 0) || display.DeviceString[0] == L'\0') {
    return std::nullopt;
  }
  return to_utf8(display.DeviceString);
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto& list = *reinterpret_cast<MonitorList*>(data);  // NOLINT(performance-no-int-to-ptr)
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
  UINT dpi_x = standard_dpi;
  UINT dpi_y = standard_dpi;
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = standard_dpi;
  const RECT& area = info.rcMonitor;
  list.monitors.push_back({.name = monitor_model(info.szDevice),
                           .x = area.left,
                           .y = area.top,
                           .width = area.right - area.left,
                           .height = area.bottom - area.top,
                           .scale_factor = static_cast<double>(dpi_x) / standard_dpi,
                           .primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0,
                           .current = monitor == list.current});
  return TRUE;
}

std::vector<Monitor> window_monitors(ShellState& state) {
  MonitorList list;
  list.current = ::MonitorFromWindow(state.window, MONITOR_DEFAULTTONEAREST);
  ::EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
  return std::move(list.monitors);
}

class Win32WindowOperations final : public WindowOperations {
 public:
  explicit Win32WindowOperations(ShellState& state) : state_(state) {}

  bool window_open() const override { return state_.window != nullptr; }
  // The loop asks the start gate itself, and the window has shown since it
  // was made: nothing is left to do.
  void page_started() override {}
  void open_dialog(const DialogRequest& request, Reply reply) override {
    show_folder_dialog(state_, request, std::move(reply));
  }
  void emit_to_page(std::string_view event, const json& payload) override {
    post_to_page(state_, event_message(event, payload));
  }
  void minimize() override { ::ShowWindow(state_.window, SW_MINIMIZE); }
  // WM_CLOSE, then the window goes and the loop ends. Posted, so the web
  // view is not torn down inside its own event.
  void close() override {
    // Refused only for a window that is gone already.
    (void)::PostMessageW(state_.window, WM_CLOSE, 0, 0);
  }
  Outcome start_dragging() override { return begin_drag(state_); }
  WindowState state() override { return window_state(state_); }
  WindowSize size() override { return window_size(state_); }
  WindowPosition position() override { return window_position(state_); }
  std::string title() override { return window_title(state_); }
  bool dark_theme() override { return prefers_dark_theme(); }
  std::vector<Monitor> monitors() override { return window_monitors(state_); }
  std::string shell_version() override {
    CoTaskString version;
    if (!state_.environment ||
        FAILED(state_.environment->get_BrowserVersionString(version.put()))) {
      return "WebView2";
    }
    return "WebView2 " + version.utf8();
  }

 private:
  ShellState& state_;
};

}  // namespace

void handle_page_message(ShellState& state, std::string_view message, std::string_view document_uri,
                         const RepliesFor& replies_for) {
  Win32WindowOperations window(state);
  shell::handle_page_message(message, document_uri, state.settings.commands, window, *state.context,
                             state.start, replies_for);
}

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
