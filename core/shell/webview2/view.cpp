// See view.hpp. The page is the only content: its scheme is served
// from the asset set under the content policy, navigation elsewhere, new
// windows, downloads and permission requests are refused, page calls go to
// the program's command handler or the shell's own operations. A page lost
// (its render process exited, its navigation failed) is loaded again until
// it is lost too often (page_losses.hpp); a hung renderer is waited for; a
// browser process that exited ends the program, with a box, rather than
// leave an empty window. Depends on the WebView2 SDK's headers, shlwapi and user32.
#ifdef _WIN32

#include "shell/webview2/view.hpp"

#include <shlwapi.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <utility>

#include "shell/bridge_protocol.hpp"
#include "shell/messages.hpp"
#include "shell/permissions.hpp"
#include "shell/reply_routing.hpp"
#include "shell/webview2/response.hpp"

namespace quellmar::shell::webview2 {

namespace {

using text::to_wide;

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
using DownloadStarting = Callback<ICoreWebView2DownloadStartingEventHandler,
                                  IID_ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                  ICoreWebView2DownloadStartingEventArgs*>;
using PermissionRequested = Callback<ICoreWebView2PermissionRequestedEventHandler,
                                     IID_ICoreWebView2PermissionRequestedEventHandler,
                                     ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;
using ProcessFailed =
    Callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
             ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

// --- page calls ------------------------------------------------------------

// Answers and events are posted to the page as messages, each on its own.
// Those for a page replaced since its call are dropped.
protocol::Replies replies_for(const std::shared_ptr<PostedWork>& posted, std::uint64_t generation,
                              std::uint64_t id) {
  return route_replies(
      {.answer_text = answer_message,
       .event_text = event_message,
       .to_page =
           [posted, generation](std::string message) {
             post_to_window(posted, [generation, message = std::move(message)](ShellState& state) {
               if (state.page_generation == generation) post_to_page(state, message);
             });
           },
       .end =
           [posted](int status) {
             post_to_window(posted,
                            [status](ShellState& state) { end_application(state, status); });
           }},
      id);
}

HRESULT on_web_message(ShellState& state, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskString source;
  CoTaskString text;
  // Anything but a string is not a bridge call (and cannot be answered).
  if (FAILED(args->get_Source(source.put())) ||
      FAILED(args->TryGetWebMessageAsString(text.put()))) {
    return S_OK;
  }
  handle_page_message(state, text.utf8(), source.utf8(),
                      [posted = state.posted, generation = state.page_generation](
                          std::uint64_t id) { return replies_for(posted, generation, id); });
  return S_OK;
}

// --- the page's scheme -----------------------------------------------------

// The request's Origin header; empty when it has none (a navigation) or it
// cannot be read, and then the answer allows no origin.
std::string request_origin(ICoreWebView2WebResourceRequest& request) {
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  const std::wstring name = to_wide(origin_header);
  BOOL present = FALSE;
  CoTaskString origin;
  if (FAILED(request.get_Headers(headers.put())) || !headers ||
      FAILED(headers->Contains(name.c_str(), &present)) || !present ||
      FAILED(headers->GetHeader(name.c_str(), origin.put()))) {
    return {};
  }
  return origin.utf8();
}

HRESULT on_resource_request(ShellState& state, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskString uri;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put()))) {
    return S_OK;
  }
  const PageResponse answer = page_response(state.context->assets, state.policy_header, uri.utf8(),
                                            request_origin(*request.get()));
  // SHCreateMemStream copies the bytes; it gives null only when out of memory.
  auto stream = ComPtr<IStream>::adopt(::SHCreateMemStream(
      reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
  if (!stream) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT made = state.environment->CreateWebResourceResponse(
      stream.get(), answer.status, to_wide(answer.reason).c_str(),
      to_wide(header_text(answer)).c_str(), response.put());
  if (FAILED(made)) return made;
  return args->put_Response(response.get());
}

// --- navigation --------------------------------------------------------------

// Only the program's own page; redirects come through here as well.
HRESULT on_navigation_starting(ShellState& state, ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskString uri;
  if (FAILED(args->get_Uri(uri.put())) || !is_page_uri(uri.utf8())) {
    return args->put_Cancel(TRUE);
  }
  UINT64 id = 0;
  if (SUCCEEDED(args->get_NavigationId(&id))) state.page_navigation = id;
  return S_OK;
}

// --- the page lost -------------------------------------------------------------

// The page is gone from the window: its render process exited, or its
// navigation failed (a renderer that exits under a loading page reports
// both, the navigation first). Either way the runtime's error page, or
// nothing, stands in a frameless window that leaves the person no way
// out: the page is loaded again, and comes back asking for its context,
// unless it was lost too often lately, which ends the program with `why`.
// A loss reported while a navigation of ours to the page is asked for and
// has not started yet is of the page that navigation replaces: it is
// neither counted nor answered twice.
void page_lost(ShellState& state, StartFailure why) {
  if (state.page_navigation == 0) return;
  if (!state.page_losses.may_reload_after(std::chrono::steady_clock::now())) {
    fail(state, std::move(why));
    return;
  }
  if (const HRESULT navigated = navigate_to_page(state); FAILED(navigated)) {
    fail(state, hresult_failure(StartCause::navigation_failed, navigated));
  }
}

// The page loaded waits for its script's first call (on_web_message); the
// page not loaded is lost. Cancelled navigations elsewhere complete here
// too, and are none of this; so is the page's navigation that a newer one
// of ours replaced (it completes as cancelled before the newer one
// starts). Nor is the page's navigation cancelled otherwise (the page's
// window.stop()) a loss: the document stays: a page that ran goes on, and
// one that never ran is caught by the start's bound.
HRESULT on_navigation_completed(ShellState& state,
                                ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  if (FAILED(args->get_NavigationId(&id)) || id != state.page_navigation) return S_OK;
  BOOL success = FALSE;
  if (FAILED(args->get_IsSuccess(&success)) || !success) {
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    // Unread, the status stays "unknown", which the detail then says.
    (void)args->get_WebErrorStatus(&status);
    if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return S_OK;
    page_lost(state, {StartCause::navigation_failed, web_error_detail(status)});
    return S_OK;
  }
  if (state.phase == StartPhase::page) state.phase = StartPhase::script;
  return S_OK;
}

// --- processes ---------------------------------------------------------------

std::string process_exit_detail(ICoreWebView2ProcessFailedEventArgs* args) {
  auto details =
      ComPtr<ICoreWebView2ProcessFailedEventArgs>::share(args)
          .query<ICoreWebView2ProcessFailedEventArgs2>(IID_ICoreWebView2ProcessFailedEventArgs2);
  int code = 0;
  if (!details || FAILED(details->get_ExitCode(&code))) return "exit code unknown";
  return exit_code_detail(code);
}

HRESULT on_process_failed(ShellState& state, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The web view is gone with it; the person is told and starts again.
      fail(state,
           {state.start.open() ? StartCause::browser_exited : StartCause::browser_exited_starting,
            process_exit_detail(args)});
      return S_OK;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      page_lost(state, {StartCause::renderer_exits,
                        messages::renderer_exit_count(page_losses_allowed, page_loss_window.count(),
                                                      process_exit_detail(args))});
      return S_OK;
    default:
      // An unresponsive renderer is reported again every few seconds while
      // it lasts: a page reloaded now would lose the screen it shows (the
      // progress of an installation, which runs on in the core), and it
      // answers again once its renderer does. GPU, utility and frame
      // processes: the runtime recovers by itself, and the page has no
      // frames.
      return S_OK;
  }
}

// --- what the page may not do -------------------------------------------------

HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled without a new window: nothing opens, here or elsewhere.
  return args->put_Handled(TRUE);
}

HRESULT on_download(ICoreWebView2DownloadStartingEventArgs* args) {
  // No download bar either.
  return first_failure({args->put_Handled(TRUE), args->put_Cancel(TRUE)});
}

HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
  return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
}

}  // namespace

std::expected<void, StartFailure> watch_web_view(ShellState& state) {
  ICoreWebView2* view = state.view.get();
  auto downloads = state.view.query<ICoreWebView2_4>(IID_ICoreWebView2_4);
  if (!downloads) return std::unexpected(runtime_lacks("ICoreWebView2_4"));
  const std::wstring filter = to_wide(page_scheme) + L"://*";
  if (const HRESULT added = view->AddWebResourceRequestedFilter(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      FAILED(added)) {
    return std::unexpected(hresult_failure(StartCause::controller_failed, added));
  }
  ShellState* shared = &state;
  // The view keeps the handlers as long as it lives; the tokens are not
  // needed, since nothing is ever unregistered.
  EventRegistrationToken token{};
  const HRESULT failed = first_failure({
      view->add_WebResourceRequested(ResourceRequested::make([shared](ICoreWebView2*, auto* args) {
                                       return on_resource_request(*shared, args);
                                     }).get(),
                                     &token),
      view->add_WebMessageReceived(MessageReceived::make([shared](ICoreWebView2*, auto* args) {
                                     return on_web_message(*shared, args);
                                   }).get(),
                                   &token),
      view->add_NavigationStarting(NavigationStarting::make([shared](ICoreWebView2*, auto* args) {
                                     return on_navigation_starting(*shared, args);
                                   }).get(),
                                   &token),
      view->add_NavigationCompleted(NavigationCompleted::make([shared](ICoreWebView2*, auto* args) {
                                      return on_navigation_completed(*shared, args);
                                    }).get(),
                                    &token),
      view->add_ProcessFailed(ProcessFailed::make([shared](ICoreWebView2*, auto* args) {
                                return on_process_failed(*shared, args);
                              }).get(),
                              &token),
      view->add_NewWindowRequested(NewWindowRequested::make([](ICoreWebView2*, auto* args) {
                                     return on_new_window(args);
                                   }).get(),
                                   &token),
      view->add_PermissionRequested(PermissionRequested::make([](ICoreWebView2*, auto* args) {
                                      return on_permission(args);
                                    }).get(),
                                    &token),
      downloads->add_DownloadStarting(DownloadStarting::make([](ICoreWebView2*, auto* args) {
                                        return on_download(args);
                                      }).get(),
                                      &token),
  });
  if (FAILED(failed))
    return std::unexpected(hresult_failure(StartCause::controller_failed, failed));
  return {};
}

HRESULT navigate_to_page(ShellState& state) {
  if (!state.view) return E_UNEXPECTED;
  state.page_navigation = 0;
  ++state.page_generation;
  return state.view->Navigate(to_wide(page_uri(state.context->window.content)).c_str());
}

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
