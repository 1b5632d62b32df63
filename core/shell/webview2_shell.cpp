// The WebView2 backend of run_application: finds and starts the Microsoft
// Edge WebView2 Runtime without Microsoft's loader, makes the one frameless
// window once the runtime's environment exists, puts a locked-down web view
// in it with the bridge script, serves the page's own scheme from the asset
// set under the content policy, refuses navigation away and new windows,
// and routes page calls (web messages) to the program's command handler or
// the shell's own operations. Answers and events from other threads reach
// the page through the window's message queue, in the order they were sent.
// When the runtime is missing or fails, no window appears and a message box
// tells the person what to install. Depends on the WebView2 SDK's headers
// (no loader DLL), ole32, shlwapi, shell32 and user32.
#ifdef _WIN32

#include <windows.h>
// These two need windows.h first.
#include <shellapi.h>
#include <shlwapi.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/platform.hpp"
#include "platform/win32_handle.hpp"
#include "shell/asset_server.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/bridge_script.hpp"
#include "shell/content_policy.hpp"
#include "shell/permissions.hpp"
#include "shell/shell.hpp"
#include "shell/webview2_loader.hpp"
#include "shell/webview2_options.hpp"
#include "shell/webview2_response.hpp"
#include "shell/webview2_state.hpp"

namespace quellmar::shell {

namespace webview2 {

namespace {

using platform::win32::to_wide;

// The callback objects the runtime calls back, each with its interface's IID.
using EnvironmentCreated = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    HRESULT, ICoreWebView2Environment*>;
using ControllerCreated = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   HRESULT, ICoreWebView2Controller*>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             HRESULT, LPCWSTR>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                   IID_ICoreWebView2WebResourceRequestedEventHandler,
                                   ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler,
                                 IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler,
                                    IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Callback<ICoreWebView2NavigationCompletedEventHandler,
                                     IID_ICoreWebView2NavigationCompletedEventHandler,
                                     ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler,
                                    IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs*>;

// Microsoft's page for the WebView2 Runtime, offered to a person whose
// machine lacks it. Only opened in the default browser, never fetched here.
constexpr wchar_t runtime_download_page[] =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

std::string page_uri(const ApplicationContext& context) {
  return std::string(page_origin) + context.window.content;
}

// A GUI program's standard error is seen by no one: the person is told in a
// box what the installer needs, and may open the download page.
void show_runtime_help(const ApplicationContext& context) {
  const std::wstring title = to_wide(context.window.title);
  const int answer = ::MessageBoxW(
      nullptr,
      L"O Instalador Quellmar precisa do Microsoft Edge WebView2 Runtime, que não foi "
      L"encontrado neste computador ou não pôde ser iniciado.\n\n"
      L"Instale o WebView2 Runtime (gratuito, da Microsoft) e abra o instalador de novo.\n\n"
      L"Abrir agora a página de download da Microsoft no navegador?",
      title.c_str(), MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND);
  if (answer == IDYES) {
    ::ShellExecuteW(nullptr, L"open", runtime_download_page, nullptr, nullptr, SW_SHOWNORMAL);
  }
}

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

// --- starting the runtime --------------------------------------------------

// The runtime's environment, waited for on this thread's message loop (the
// window does not exist yet, so nothing can be shown meanwhile).
std::expected<ComPtr<ICoreWebView2Environment>, std::string> create_environment(
    const ApplicationContext& context) {
  auto library = load_client_library();
  if (!library) return std::unexpected(library.error());
  auto folder =
      user_data_folder(platform::environment_variable("LOCALAPPDATA"), context.identity.identifier);
  if (!folder) return std::unexpected(folder.error());
  // Made here so that a folder that cannot be made is reported as such.
  if (auto made = platform::create_directories(*folder); !made) {
    return std::unexpected("cannot create " + *folder + ": " + made.error());
  }

  using Outcome = std::expected<ComPtr<ICoreWebView2Environment>, std::string>;
  // Shared with the handler, which the runtime may keep past this function.
  auto outcome = std::make_shared<std::optional<Outcome>>();
  auto handler =
      EnvironmentCreated::make([outcome](HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result)) {
          *outcome = std::unexpected("the WebView2 environment could not be created: " +
                                     hresult_text(result));
        } else if (environment == nullptr) {
          *outcome = std::unexpected("the WebView2 runtime gave no environment");
        } else {
          *outcome = ComPtr<ICoreWebView2Environment>::share(environment);
        }
        return S_OK;
      });
  auto options = make_environment_options();
  if (auto requested = request_environment(*library, *folder, options.get(), handler.get());
      !requested) {
    return std::unexpected(requested.error());
  }
  MSG message;
  while (!outcome->has_value() && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (!outcome->has_value()) {
    return std::unexpected("the message loop ended before the WebView2 environment was created");
  }
  return std::move(**outcome);
}

// Ends the start: the window, still hidden, goes and the loop ends;
// run_application then fails with `reason`. Closed through a posted
// message, since this runs inside the runtime's callbacks.
void fail_start(ShellState& state, std::string reason) {
  if (!state.start_failure) state.start_failure = std::move(reason);
  if (state.window != nullptr) ::PostMessageW(state.window, WM_CLOSE, 0, 0);
}

// --- page calls ------------------------------------------------------------

Replies replies_for(HWND window, std::uint64_t id) {
  return Replies{
      .answer =
          [window, id](std::expected<nlohmann::ordered_json, std::string> outcome) {
            post_to_window(window, [message = answer_message(id, outcome)](ShellState& state) {
              post_to_page(state, message);
            });
          },
      .emit =
          [window](std::string_view event, const nlohmann::ordered_json& payload) {
            post_to_window(window, [message = event_message(event, payload)](ShellState& state) {
              post_to_page(state, message);
            });
          },
      .exit =
          [window](int status) {
            post_to_window(window, [status](ShellState& state) { end_application(state, status); });
          },
  };
}

HRESULT on_web_message(ShellState& state, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskString source;
  CoTaskString text;
  // Anything but a string is not a bridge call (and cannot be answered).
  if (FAILED(args->get_Source(source.put())) ||
      FAILED(args->TryGetWebMessageAsString(text.put()))) {
    return S_OK;
  }
  handle_page_message(state, text.utf8(), source.utf8(), [window = state.window](std::uint64_t id) {
    return replies_for(window, id);
  });
  return S_OK;
}

// --- the page's scheme -----------------------------------------------------

HRESULT on_resource_request(ShellState& state, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskString uri;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put()))) {
    return S_OK;
  }
  const WebResponse answer = web_response(state.context->assets, state.policy_header, uri.utf8());
  // SHCreateMemStream copies the bytes; it gives null only when out of memory.
  auto stream = ComPtr<IStream>::adopt(::SHCreateMemStream(
      reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  if (!stream) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT made = state.environment->CreateWebResourceResponse(
      stream.get(), answer.status, to_wide(answer.reason).c_str(), to_wide(answer.headers).c_str(),
      response.put());
  if (FAILED(made)) return made;
  return args->put_Response(response.get());
}

// --- navigation and windows ------------------------------------------------

HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskString uri;
  // Only the program's own page; redirects come through here as well.
  if (FAILED(args->get_Uri(uri.put())) || origin_of(uri.utf8()) != page_origin) {
    args->put_Cancel(TRUE);
  }
  return S_OK;
}

HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled without a new window: nothing opens, here or elsewhere.
  return args->put_Handled(TRUE);
}

// --- building the web view -------------------------------------------------

template <class Interface>
std::expected<ComPtr<Interface>, std::string> require(const ComPtr<ICoreWebView2Settings>& settings,
                                                      const IID& iid, const char* name) {
  auto found = settings.query<Interface>(iid);
  if (!found) return std::unexpected(std::string("the WebView2 runtime is too old: no ") + name);
  return found;
}

// No context menu, developer tools, status bar, zoom, browser keys, pinch
// zoom, swipe navigation, host objects or default script dialogs.
std::expected<void, std::string> lock_down(ICoreWebView2* view) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.put()))) return std::unexpected("no web view settings");
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_IsScriptEnabled(TRUE);
  auto keys = require<ICoreWebView2Settings3>(settings, IID_ICoreWebView2Settings3,
                                              "ICoreWebView2Settings3");
  if (!keys) return std::unexpected(keys.error());
  (*keys)->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  auto pinch = require<ICoreWebView2Settings5>(settings, IID_ICoreWebView2Settings5,
                                               "ICoreWebView2Settings5");
  if (!pinch) return std::unexpected(pinch.error());
  (*pinch)->put_IsPinchZoomEnabled(FALSE);
  auto swipe = require<ICoreWebView2Settings6>(settings, IID_ICoreWebView2Settings6,
                                               "ICoreWebView2Settings6");
  if (!swipe) return std::unexpected(swipe.error());
  (*swipe)->put_IsSwipeNavigationEnabled(FALSE);
  return {};
}

// The first page load shows the window, drawn: no empty frame first.
HRESULT on_navigation_completed(ShellState& state) {
  if (state.window != nullptr && !::IsWindowVisible(state.window)) show_window(state);
  return S_OK;
}

std::expected<void, std::string> add_handlers(ShellState& state) {
  ICoreWebView2* view = state.view.get();
  const std::wstring filter = to_wide(page_scheme) + L"://*";
  if (FAILED(view->AddWebResourceRequestedFilter(filter.c_str(),
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL))) {
    return std::unexpected("cannot serve the page's scheme");
  }
  ShellState* shared = &state;
  auto resources = ResourceRequested::make(
      [shared](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return on_resource_request(*shared, args);
      });
  auto messages = MessageReceived::make(
      [shared](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        return on_web_message(*shared, args);
      });
  auto starting =
      NavigationStarting::make([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        return on_navigation(args);
      });
  auto completed = NavigationCompleted::make(
      [shared](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
        return on_navigation_completed(*shared);
      });
  auto windows =
      NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return on_new_window(args);
      });
  // The view keeps the handlers as long as it lives; the tokens are not
  // needed, since nothing is ever unregistered.
  EventRegistrationToken token{};
  const HRESULT results[] = {
      view->add_WebResourceRequested(resources.get(), &token),
      view->add_WebMessageReceived(messages.get(), &token),
      view->add_NavigationStarting(starting.get(), &token),
      view->add_NavigationCompleted(completed.get(), &token),
      view->add_NewWindowRequested(windows.get(), &token),
  };
  for (const HRESULT result : results) {
    if (FAILED(result))
      return std::unexpected("cannot watch the web view: " + hresult_text(result));
  }
  return {};
}

// The page once the bridge script is in place for every document: it must
// exist before the page's own script runs.
HRESULT on_script_added(ShellState& state, HRESULT result) {
  if (FAILED(result) || !state.view) {
    fail_start(state, "cannot add the bridge script: " + hresult_text(result));
    return S_OK;
  }
  const HRESULT navigated = state.view->Navigate(to_wide(page_uri(*state.context)).c_str());
  if (FAILED(navigated)) fail_start(state, "cannot load the page: " + hresult_text(navigated));
  return S_OK;
}

void load_page(ShellState& state) {
  auto added = ScriptAdded::make(
      [shared = &state](HRESULT result, LPCWSTR) { return on_script_added(*shared, result); });
  const HRESULT result = state.view->AddScriptToExecuteOnDocumentCreated(
      to_wide(bridge_script()).c_str(), added.get());
  if (FAILED(result)) fail_start(state, "cannot add the bridge script: " + hresult_text(result));
}

HRESULT on_controller(ShellState& state, HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) {
    fail_start(state, "the WebView2 controller could not be created: " + hresult_text(result));
    return S_OK;
  }
  state.controller = ComPtr<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller->get_CoreWebView2(state.view.put())) || !state.view) {
    fail_start(state, "the WebView2 controller has no web view");
    return S_OK;
  }
  // The web view fills the window from the start; the page loads meanwhile.
  RECT client{};
  ::GetClientRect(state.window, &client);
  controller->put_Bounds(client);
  if (auto locked = lock_down(state.view.get()); !locked) {
    fail_start(state, locked.error());
    return S_OK;
  }
  if (auto watched = add_handlers(state); !watched) {
    fail_start(state, watched.error());
    return S_OK;
  }
  load_page(state);
  return S_OK;
}

std::expected<void, std::string> check_context(const ApplicationContext& context) {
  if (context.window.width <= 0 || context.window.height <= 0) {
    return std::unexpected("the window has no size");
  }
  if (!serve_asset(context.assets, page_uri(context))) {
    return std::unexpected("the page " + context.window.content + " is not among the assets");
  }
  return {};
}

}  // namespace

}  // namespace webview2

std::expected<int, std::string> run_application(ShellSettings settings,
                                                const ApplicationContext& context) {
  using namespace webview2;
  if (auto checked = check_context(context); !checked) return std::unexpected(checked.error());
  const ComApartment com;
  if (FAILED(com.result())) {
    return std::unexpected("COM could not be started: " + hresult_text(com.result()));
  }

  // One installer per user session (users double-click twice): a second
  // start shows the first window and ends. The mutex lives as long as this
  // copy does and is named in the session's own namespace.
  const platform::win32::UniqueHandle first_copy(
      ::CreateMutexW(nullptr, FALSE, L"Local\\QuellmarInstaller"));
  if (first_copy.valid() && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    (void)show_running_window();
    return 0;
  }

  ShellState state;
  state.settings = std::move(settings);
  state.context = &context;
  state.policy_header = policy_header(context.policy);

  auto environment = create_environment(context);
  if (!environment) {
    show_runtime_help(context);
    return std::unexpected(environment.error());
  }
  state.environment = std::move(*environment);

  if (auto window = create_window(state); !window) return std::unexpected(window.error());
  auto created = ControllerCreated::make(
      [shared = &state](HRESULT result, ICoreWebView2Controller* controller) {
        return on_controller(*shared, result, controller);
      });
  const HRESULT requested =
      state.environment->CreateCoreWebView2Controller(state.window, created.get());
  if (FAILED(requested)) {
    fail_start(state, "the WebView2 controller could not be requested: " + hresult_text(requested));
  }

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  state.window = nullptr;
  if (state.start_failure) {
    show_runtime_help(context);
    return std::unexpected(*state.start_failure);
  }
  return state.exit_status;
}

}  // namespace quellmar::shell

#endif  // _WIN32
