// See startup.hpp. Every completion holds the state weakly and first
// checks that the start has not failed meanwhile: one that comes late
// (during the failure box's own message loop, or after the program's end)
// changes nothing. Depends on the WebView2 SDK's headers, ole32, shell32
// and user32.
#ifdef _WIN32

#include "shell/webview2/startup.hpp"

#include <knownfolders.h>
#include <shlobj.h>
#include <windows.h>

#include "platform/files.hpp"
#include "shell/bridge_script.hpp"
#include "shell/messages.hpp"
#include "shell/webview2/lock_down.hpp"
#include "shell/webview2/options.hpp"
#include "shell/webview2/view.hpp"

namespace quellmar::shell::webview2 {

namespace {

using text::to_wide;

using EnvironmentCreated = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    HRESULT, ICoreWebView2Environment*>;
using ControllerCreated = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   HRESULT, ICoreWebView2Controller*>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             HRESULT, LPCWSTR>;

// A failed environment is asked for again, once, as Microsoft's loader
// does; a failed controller once too, from a new environment, as the
// reference for CreateCoreWebView2Controller asks.
constexpr int environment_attempts = 2;
constexpr int controller_attempts = 2;

void request_environment_once(ShellState& state);
void request_controller(ShellState& state);
void controller_failed(ShellState& state, HRESULT result);

// A completion's body `handle`, called only while the state lives.
template <class Handle>
auto while_alive(ShellState& state, Handle handle) {
  return [alive = state.weak_from_this(), handle](auto... args) -> HRESULT {
    if (const auto living = alive.lock()) return handle(*living, args...);
    return S_OK;
  };
}

// The page once the bridge script is in place for every document: it must
// exist before the page's own script runs.
HRESULT on_script_added(ShellState& state, HRESULT result) {
  if (state.failure) return S_OK;
  if (FAILED(result)) {
    fail(state, hresult_failure(StartCause::navigation_failed, result));
  } else if (const HRESULT navigated = navigate_to_page(state); FAILED(navigated)) {
    fail(state, hresult_failure(StartCause::navigation_failed, navigated));
  }
  return S_OK;
}

void load_page(ShellState& state) {
  state.phase = StartPhase::page;
  begin_wait(state);
  auto added = ScriptAdded::make(while_alive(state, [](ShellState& alive, HRESULT result, LPCWSTR) {
    return on_script_added(alive, result);
  }));
  const HRESULT result = state.view->AddScriptToExecuteOnDocumentCreated(
      to_wide(bridge_script()).c_str(), added.get());
  if (FAILED(result)) fail(state, hresult_failure(StartCause::navigation_failed, result));
}

HRESULT on_controller(ShellState& state, HRESULT result, ICoreWebView2Controller* controller) {
  // E_ABORT: the window went while the controller was being made (the
  // runtime says so inside its DestroyWindow); nothing is tried again on a
  // window that is going.
  if (state.failure || state.window_gone || result == E_ABORT) {
    // Abandoned: closed as well as it can be, nothing waits for it.
    if (SUCCEEDED(result) && controller != nullptr) (void)controller->Close();
    return S_OK;
  }
  if (FAILED(result) || controller == nullptr) {
    controller_failed(state, FAILED(result) ? result : E_POINTER);
    return S_OK;
  }
  state.controller = ComPtr<ICoreWebView2Controller>::share(controller);
  if (const HRESULT got = controller->get_CoreWebView2(state.view.put());
      FAILED(got) || !state.view) {
    fail(state, hresult_failure(StartCause::controller_failed, FAILED(got) ? got : E_POINTER));
    return S_OK;
  }
  // The web view fills the shown window from the start; the page loads
  // meanwhile.
  if (auto attached = attach_web_view(state); !attached) {
    fail(state, attached.error());
  } else if (auto locked = lock_down(state); !locked) {
    fail(state, locked.error());
  } else if (auto watched = watch_web_view(state); !watched) {
    fail(state, watched.error());
  } else {
    load_page(state);
  }
  return S_OK;
}

// The window exists and shows from here on.
void create_controller(ShellState& state) {
  state.phase = StartPhase::controller;
  if (state.window == nullptr) {
    if (auto window = create_window(state); !window) {
      fail(state, {StartCause::window_failed, window.error()});
      return;
    }
  }
  request_controller(state);
}

void request_controller(ShellState& state) {
  ++state.controller_requests;
  begin_wait(state);
  auto created = ControllerCreated::make(while_alive(state, on_controller));
  const HRESULT requested =
      state.environment->CreateCoreWebView2Controller(state.window, created.get());
  if (FAILED(requested)) controller_failed(state, requested);
}

// The environment that failed to make a controller will not make one
// later either (its browser process may be gone, or a runtime update
// removed its version): the retry starts from a new environment. Never
// for 0x8007139F: another process holds the data folder with other
// options, which lasts while it runs.
void controller_failed(ShellState& state, HRESULT result) {
  if (result == static_cast<HRESULT>(user_data_folder_in_use) ||
      state.controller_requests >= controller_attempts) {
    fail(state, hresult_failure(StartCause::controller_failed, result));
    return;
  }
  state.environment.reset();
  state.environment_requests = 0;
  request_environment_once(state);
}

// A failed environment is asked for again, once; but not when another
// process holds the data folder with other options, which lasts while it
// runs.
void environment_failed(ShellState& state, HRESULT result) {
  if (state.environment_requests < environment_attempts &&
      result != static_cast<HRESULT>(user_data_folder_in_use)) {
    request_environment_once(state);
  } else {
    fail(state, hresult_failure(StartCause::environment_failed, result));
  }
}

// The version the runtime reports once it runs: the folder's name, all
// that discovery had, says nothing on the fixed-version path, and an older
// runtime would ignore the page's scheme silently. Unread, the interfaces
// the window asks for are still checked one by one.
std::expected<void, StartFailure> check_version(ICoreWebView2Environment& environment) {
  CoTaskString version;
  if (FAILED(environment.get_BrowserVersionString(version.put()))) return {};
  if (auto checked = check_running_version(version.utf8()); !checked) {
    return std::unexpected(StartFailure{StartCause::runtime_missing, checked.error()});
  }
  return {};
}

HRESULT on_environment(ShellState& state, HRESULT result, ICoreWebView2Environment* environment) {
  if (state.failure) return S_OK;
  if (SUCCEEDED(result) && environment == nullptr) result = E_POINTER;
  // The runtime hands an IUnknown-compatible pointer: asked for by its IID,
  // as COM requires, rather than trusted to be the interface.
  if (SUCCEEDED(result)) {
    result = environment->QueryInterface(IID_ICoreWebView2Environment,
                                         reinterpret_cast<void**>(state.environment.put()));
  }
  if (FAILED(result)) {
    environment_failed(state, result);
  } else if (auto checked = check_version(*state.environment.get()); !checked) {
    fail(state, checked.error());
  } else {
    create_controller(state);
  }
  return S_OK;
}

void request_environment_once(ShellState& state) {
  state.phase = StartPhase::environment;
  ++state.environment_requests;
  begin_wait(state);
  auto handler = EnvironmentCreated::make(while_alive(state, on_environment));
  auto options = make_environment_options();
  const HRESULT requested =
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): loaded before the first request
      request_environment(*state.library, state.user_data_folder, options.get(), handler.get());
  if (FAILED(requested)) environment_failed(state, requested);
}

// <local app data>\<identifier>\WebView2, from the folder the system names
// for the user (not LOCALAPPDATA, which any parent process may change).
std::expected<std::string, StartFailure> web_view_data_folder(std::string_view identifier) {
  CoTaskString local_app_data;
  if (const HRESULT got = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr,
                                                 local_app_data.put());
      FAILED(got)) {
    return std::unexpected(StartFailure{
        StartCause::user_data_folder, std::string(messages::no_local_app_data) + hresult_text(got),
        static_cast<std::uint32_t>(got)});
  }
  auto folder = user_data_folder(local_app_data.utf8(), identifier);
  if (!folder) return std::unexpected(StartFailure{StartCause::user_data_folder, folder.error()});
  return std::move(*folder);
}

}  // namespace

void start_web_view(ShellState& state) {
  auto library = load_client_library();
  if (!library) return fail(state, library.error());
  state.library = std::move(*library);
  auto folder = web_view_data_folder(state.context->identity.identifier);
  if (!folder) return fail(state, folder.error());
  // Made here so that a folder that cannot be made is reported as such.
  if (auto made = platform::create_directories(*folder); !made) {
    return fail(state,
                {StartCause::user_data_folder, "cannot create " + *folder + ": " + made.error()});
  }
  state.user_data_folder = std::move(*folder);
  request_environment_once(state);
}

StartFailure timed_out(StartPhase phase) {
  switch (phase) {
    case StartPhase::environment:
      return {StartCause::environment_timed_out, timed_out_detail()};
    case StartPhase::controller:
      return {StartCause::controller_timed_out, timed_out_detail()};
    case StartPhase::script:
      return {StartCause::page_silent, timed_out_detail()};
    case StartPhase::page:
      break;
  }
  return {StartCause::navigation_timed_out, timed_out_detail()};
}

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
