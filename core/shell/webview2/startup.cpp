// See startup.hpp. Every completion first checks that the start has
// not failed meanwhile: one that comes late (during the failure box's own
// message loop) changes nothing. Depends on the WebView2 SDK's headers,
// ole32 and user32.
#ifdef _WIN32

#include "shell/webview2/startup.hpp"

#include <windows.h>

#include "platform/files.hpp"
#include "platform/system.hpp"
#include "shell/bridge_script.hpp"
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

// A failed environment or controller is asked for again, once, as
// Microsoft advises.
constexpr int environment_attempts = 2;
constexpr int controller_attempts = 2;

void request_environment_once(ShellState& state);
void request_controller(ShellState& state);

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
  auto added = ScriptAdded::make(
      [shared = &state](HRESULT result, LPCWSTR) { return on_script_added(*shared, result); });
  const HRESULT result = state.view->AddScriptToExecuteOnDocumentCreated(
      to_wide(bridge_script()).c_str(), added.get());
  if (FAILED(result)) fail(state, hresult_failure(StartCause::navigation_failed, result));
}

HRESULT on_controller(ShellState& state, HRESULT result, ICoreWebView2Controller* controller) {
  if (state.failure) {
    // Abandoned: closed as well as it can be, nothing waits for it.
    if (SUCCEEDED(result) && controller != nullptr) (void)controller->Close();
    return S_OK;
  }
  if (FAILED(result) || controller == nullptr) {
    const HRESULT failure = FAILED(result) ? result : E_POINTER;
    if (state.controller_requests >= controller_attempts) {
      fail(state, hresult_failure(StartCause::controller_failed, failure));
    } else if (failure == static_cast<HRESULT>(user_data_folder_in_use)) {
      // A runtime update may have removed the environment's version: the
      // retry starts from a new environment.
      state.environment.reset();
      state.environment_requests = 0;
      request_environment_once(state);
    } else {
      request_controller(state);
    }
    return S_OK;
  }
  state.controller = ComPtr<ICoreWebView2Controller>::share(controller);
  if (const HRESULT got = controller->get_CoreWebView2(state.view.put());
      FAILED(got) || !state.view) {
    fail(state, hresult_failure(StartCause::controller_failed, FAILED(got) ? got : E_POINTER));
    return S_OK;
  }
  // The web view fills the window from the start; the page loads meanwhile.
  RECT client{};
  ::GetClientRect(state.window, &client);
  // Missed, the bounds come with the first WM_SIZE.
  (void)controller->put_Bounds(client);
  if (auto locked = lock_down(state); !locked) {
    fail(state, locked.error());
  } else if (auto watched = watch_web_view(state); !watched) {
    fail(state, watched.error());
  } else {
    load_page(state);
  }
  return S_OK;
}

// The window exists from here on, hidden until the page is in it.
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
  auto created = ControllerCreated::make(
      [shared = &state](HRESULT result, ICoreWebView2Controller* controller) {
        return on_controller(*shared, result, controller);
      });
  const HRESULT requested =
      state.environment->CreateCoreWebView2Controller(state.window, created.get());
  if (FAILED(requested)) fail(state, hresult_failure(StartCause::controller_failed, requested));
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
    if (state.environment_requests < environment_attempts) {
      request_environment_once(state);
    } else {
      fail(state, hresult_failure(StartCause::environment_failed, result));
    }
    return S_OK;
  }
  create_controller(state);
  return S_OK;
}

void request_environment_once(ShellState& state) {
  ++state.environment_requests;
  auto handler =
      EnvironmentCreated::make([shared = &state](HRESULT result, ICoreWebView2Environment* made) {
        return on_environment(*shared, result, made);
      });
  auto options = make_environment_options();
  const HRESULT requested =
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): loaded before the first request
      request_environment(*state.library, state.user_data_folder, options.get(), handler.get());
  if (FAILED(requested)) {
    if (state.environment_requests < environment_attempts) {
      request_environment_once(state);
    } else {
      fail(state, hresult_failure(StartCause::environment_failed, requested));
    }
  }
}

}  // namespace

void start_web_view(ShellState& state) {
  auto library = load_client_library();
  if (!library) return fail(state, library.error());
  state.library = std::move(*library);
  auto folder = user_data_folder(platform::environment_variable("LOCALAPPDATA"),
                                 state.context->identity.identifier);
  if (!folder) return fail(state, {StartCause::user_data_folder, folder.error()});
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
    case StartPhase::shown:
      break;
  }
  return {StartCause::navigation_timed_out, timed_out_detail()};
}

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
