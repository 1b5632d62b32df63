// The test runtime's environment: creates controllers (for a parent window
// that exists) and responses, completes both through the runtime's thread
// loop as the script says (created or failing with an HRESULT, at once or
// later, or never), and tells its listeners when the browser process exits.
#include <memory>
#include <string>
#include <utility>

#include "standin_web_view.hpp"

namespace quellmar::standin {

namespace {

using EnvironmentHandler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using ControllerHandler = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;

// How a scripted creation ends: "" (created), "fail:HRESULT", "fail_first:HRESULT"
// (the first request of its kind fails, the next ones succeed) or "never";
// "<key>_failing_ms=MS" makes "fail:" last only MS ms from the first
// request of its kind (a runtime being updated), after which requests
// succeed; "<key>_delay=MS" holds the completion back that long, past the
// program's bound if the test likes: it then comes to a start already
// given up.
struct Outcome {
  bool never = false;
  HRESULT failure = S_OK;
  UINT delay_ms = 0;
};

Outcome scripted_outcome(const std::string& key) {
  Runtime& runtime = Runtime::get();
  const std::string text = runtime.script(key).value_or("");
  const int request = ++runtime.requests[key];
  const ULONGLONG now = ::GetTickCount64();
  const ULONGLONG first = runtime.first_requested.try_emplace(key, now).first->second;
  Outcome outcome;
  if (text == "never") {
    outcome.never = true;
  } else if (text.starts_with("fail:")) {
    const auto lasts = runtime.script(key + "_failing_ms");
    if (!lasts || now - first < static_cast<ULONGLONG>(parse_number(*lasts))) {
      outcome.failure = static_cast<HRESULT>(parse_number(text.substr(5)));
    }
  } else if (text.starts_with("fail_first:") && request == 1) {
    outcome.failure = static_cast<HRESULT>(parse_number(text.substr(11)));
  }
  outcome.delay_ms = static_cast<UINT>(parse_number(runtime.script(key + "_delay").value_or("0")));
  return outcome;
}

// A handler the runtime never calls back is still held, as a runtime that
// hangs would hold it.
template <class Handler>
void hold_for_ever(Handler* handler) {
  if (handler != nullptr) handler->AddRef();
}

}  // namespace

void create_environment(EnvironmentHandler* handler) {
  const Outcome outcome = scripted_outcome("environment");
  Runtime& runtime = Runtime::get();
  if (outcome.never) {
    runtime.record("environment", "never completed");
    hold_for_ever(handler);
    return;
  }
  auto held = Ref<EnvironmentHandler>::share(handler);
  runtime.post(
      [held, outcome] {
        Runtime& log = Runtime::get();
        if (FAILED(outcome.failure)) {
          log.record("environment", "failed " + hresult_hex(outcome.failure));
          held->Invoke(outcome.failure, nullptr);
          return;
        }
        const int number = ++log.environments;
        log.record("environment", "created");
        const auto environment = Ref<Environment>::adopt(new Environment(number));
        held->Invoke(S_OK, environment.get());
      },
      outcome.delay_ms);
}

Environment::Environment(int number) : Object("environment"), number_(number) {}

// The program must ask for the interface it uses (the completion's pointer
// is only known to be an IUnknown's); the record shows that it did.
HRESULT Environment::QueryInterface(REFIID riid, void** object) {
  if (IsEqualIID(riid, IID_ICoreWebView2Environment)) {
    Runtime::get().record("environment_queried", std::to_string(number_));
  }
  return Object::QueryInterface(riid, object);
}

// A failure belongs to the environment: once a creation on it failed,
// every later one on it fails the same way, whatever the script says, as
// an environment whose browser process or version is gone does; only a
// new environment can do better. Each request records the environment it
// went to ("controller_on", numbered from 1 in the order made).
HRESULT Environment::CreateCoreWebView2Controller(HWND parent, ControllerHandler* handler) {
  STANDIN_GUARD("ICoreWebView2Environment::CreateCoreWebView2Controller");
  if (handler == nullptr) return E_POINTER;
  if (!::IsWindow(parent)) return E_INVALIDARG;
  if (browser_gone_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  Runtime& runtime = Runtime::get();
  Outcome outcome = scripted_outcome("controller");
  if (FAILED(failed_)) {
    outcome.never = false;
    outcome.failure = failed_;
  } else if (FAILED(outcome.failure)) {
    failed_ = outcome.failure;
  }
  runtime.watch_parent(parent);
  runtime.record("controller_on", std::to_string(number_));
  runtime.record("controller", "requested");
  // Pending, the creation has a window of its own in the parent: when the
  // parent goes first, the handler hears E_ABORT inside its DestroyWindow,
  // and never again.
  struct Pending {
    Ref<ControllerHandler> handler;
    HWND host = nullptr;
  };
  auto pending = std::make_shared<Pending>(Pending{Ref<ControllerHandler>::share(handler)});
  pending->host = runtime.make_host(parent, [pending] {
    const auto held = std::exchange(pending->handler, {});
    if (!held) return;
    Runtime::get().record("controller", "aborted");
    held->Invoke(E_ABORT, nullptr);
  });
  if (outcome.never) {
    runtime.record("controller", "never completed");
    return S_OK;
  }
  auto self = Ref<Environment>::share(this);
  runtime.post(
      [pending, self, parent, outcome] {
        Runtime& log = Runtime::get();
        const auto held = std::exchange(pending->handler, {});
        if (!held) return;
        log.drop_host(pending->host);
        if (FAILED(outcome.failure)) {
          log.record("controller", "failed " + hresult_hex(outcome.failure));
          held->Invoke(outcome.failure, nullptr);
          return;
        }
        if (!::IsWindow(parent)) {
          log.record("controller", "parent window gone");
          held->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
          return;
        }
        log.record("controller", "created");
        const auto controller = Ref<Controller>::adopt(new Controller(self.get(), parent));
        held->Invoke(S_OK, controller.get());
        if (log.script("browser_exit") == "controller") {
          log.post([controller, self] { self->browser_exited(controller->view()); });
        }
      },
      outcome.delay_ms);
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  STANDIN_GUARD("ICoreWebView2Environment::CreateWebResourceResponse");
  if (response == nullptr) return E_POINTER;
  auto* made = new Response(content, status, reason != nullptr ? reason : L"",
                            headers != nullptr ? headers : L"");
  responses_.push_back(made);
  *response = made;
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
  STANDIN_GUARD("ICoreWebView2Environment::get_BrowserVersionString");
  if (version == nullptr) return E_POINTER;
  *version = co_task_copy(Runtime::get().browser_version());
  return S_OK;
}

HRESULT Environment::add_BrowserProcessExited(
    ICoreWebView2BrowserProcessExitedEventHandler* handler, EventRegistrationToken* token) {
  STANDIN_GUARD("ICoreWebView2Environment5::add_BrowserProcessExited");
  return browser_process_exited_.add(handler, token);
}

HRESULT Environment::remove_BrowserProcessExited(EventRegistrationToken token) {
  STANDIN_GUARD("ICoreWebView2Environment5::remove_BrowserProcessExited");
  return browser_process_exited_.remove(token);
}

void Environment::browser_exited(WebView& view) {
  if (browser_gone_) return;
  browser_gone_ = true;
  Runtime::get().record("browser_process", "exited");
  view.browser_exited();
  const auto args = Ref<BrowserExitedArgs>::adopt(new BrowserExitedArgs());
  browser_process_exited_.raise(static_cast<ICoreWebView2Environment*>(this), args.get());
}

Response* Environment::own_response(ICoreWebView2WebResourceResponse* response) const {
  for (Response* candidate : responses_) {
    if (static_cast<ICoreWebView2WebResourceResponse*>(candidate) == response) return candidate;
  }
  return nullptr;
}

}  // namespace quellmar::standin
