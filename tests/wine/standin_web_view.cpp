// The test runtime's controller, web view and settings; see
// standin_web_view.hpp. Navigation runs as the real runtime runs it, later
// on the runtime's thread: NavigationStarting (cancellable), the document's
// WebResourceRequested when the scheme and a filter allow it, then
// NavigationCompleted with its success and error status.
#include "standin_web_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace quellmar::standin {

namespace {

constexpr wchar_t own_origin[] = L"quellmar://localhost";
// What a web view whose browser process exited answers.
constexpr HRESULT gone_result = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
// How long after the page loaded a scripted process exit comes: long after
// the window was shown.
constexpr UINT after_load_ms = 1500;
// From the document's arrival to its load event, when its scripts ran.
constexpr UINT load_event_ms = 200;
// How soon after each load a renderer that always exits does so.
constexpr UINT exit_again_ms = 100;
// How often a hung renderer is reported again ("every few seconds" in the
// real runtime; shorter here to keep the tests quick).
constexpr UINT unresponsive_every_ms = 700;

std::string rect_text(const RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
         std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

bool is_own_page(std::wstring_view uri) {
  return uri.starts_with(own_origin) && uri.size() > std::size(own_origin) - 1 &&
         uri[std::size(own_origin) - 1] == L'/';
}

// The calls in a scripted message: the elements of a JSON array, each posted
// as a message of its own, as a page calling several times in a row does;
// anything else is one message.
std::vector<std::string> scripted_calls(const std::string& message) {
  if (!message.starts_with('[')) return {message};
  std::vector<std::string> calls;
  int depth = 0;
  bool in_string = false;
  std::size_t start = 0;
  for (std::size_t at = 1; at < message.size(); ++at) {
    const char c = message[at];
    if (in_string) {
      if (c == '\\')
        ++at;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (depth++ == 0) start = at;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) calls.push_back(message.substr(start, at + 1 - start));
    }
  }
  return calls;
}

}  // namespace

bool matches(std::wstring_view pattern, std::wstring_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() &&
         matches(pattern.substr(1), text.substr(1));
}

// --- settings ---------------------------------------------------------------

// The real runtime's defaults.
Settings::Settings() : Object("settings") {
  Runtime::get().settings = {
      {"IsScriptEnabled", 1},
      {"IsWebMessageEnabled", 1},
      {"AreDefaultScriptDialogsEnabled", 1},
      {"IsStatusBarEnabled", 1},
      {"AreDevToolsEnabled", 1},
      {"AreDefaultContextMenusEnabled", 1},
      {"AreHostObjectsAllowed", 1},
      {"IsZoomControlEnabled", 1},
      {"IsBuiltInErrorPageEnabled", 1},
      {"AreBrowserAcceleratorKeysEnabled", 1},
      {"IsPasswordAutosaveEnabled", 0},
      {"IsGeneralAutofillEnabled", 1},
      {"IsPinchZoomEnabled", 1},
      {"IsSwipeNavigationEnabled", 1},
      {"IsReputationCheckingRequired", 1},
      {"IsNonClientRegionSupportEnabled", 0},
      {"DefaultBackgroundColor", 0xFFFFFFFF},
      {"AllowExternalDrop", 1},
  };
}

bool Settings::value(const char* name) const {
  return Runtime::get().settings.at(name) != 0;
}

HRESULT Settings::get(const char* method, const char* name, BOOL* value) {
  STANDIN_GUARD(method);
  if (value == nullptr) return E_POINTER;
  *value = Runtime::get().settings.at(name) != 0 ? TRUE : FALSE;
  return S_OK;
}

HRESULT Settings::put(const char* method, const char* name, BOOL value) {
  STANDIN_GUARD(method);
  Runtime::get().settings.at(name) = value != FALSE ? 1 : 0;
  return S_OK;
}

// --- controller -------------------------------------------------------------

Controller::Controller(Environment* environment, HWND parent)
    : Object("controller"),
      environment_(Ref<Environment>::share(environment)),
      view_(Ref<WebView>::adopt(new WebView(environment))),
      parent_(parent) {
  own_scale_ = scale();
}

double Controller::scale() const {
  if (!detects_scale_) return own_scale_;
  const UINT dpi = ::GetDpiForWindow(parent_);
  const double text = std::stod(Runtime::get().script("text_scale").value_or("1"));
  return (dpi == 0 ? 1.0 : dpi / 96.0) * text;
}

void Controller::record_viewport() const {
  const double divisor = scale() * zoom_;
  if (divisor <= 0 || ::IsRectEmpty(&bounds_)) return;
  const long width = std::lround((bounds_.right - bounds_.left) / divisor);
  const long height = std::lround((bounds_.bottom - bounds_.top) / divisor);
  Runtime::get().record("viewport", std::to_string(width) + "x" + std::to_string(height));
}

std::optional<HRESULT> Controller::usable(const char* method) {
  if (auto refused = enter(method)) return refused;
  if (closed_) {
    Runtime::get().fault(std::string("call on a closed controller: ") + method);
    return gone_result;
  }
  return std::nullopt;
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
  STANDIN_GUARD("ICoreWebView2Controller::get_IsVisible");
  if (visible == nullptr) return E_POINTER;
  *visible = visible_ ? TRUE : FALSE;
  return S_OK;
}

HRESULT Controller::put_IsVisible(BOOL visible) {
  if (auto refused = usable("ICoreWebView2Controller::put_IsVisible")) return *refused;
  visible_ = visible != FALSE;
  Runtime::get().record("visible", visible_ ? "1" : "0");
  view_->relay_visible(visible_);
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  STANDIN_GUARD("ICoreWebView2Controller::get_Bounds");
  if (bounds == nullptr) return E_POINTER;
  *bounds = bounds_;
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
  if (auto refused = usable("ICoreWebView2Controller::put_Bounds")) return *refused;
  bounds_ = bounds;
  Runtime& runtime = Runtime::get();
  runtime.record("bounds", std::to_string(bounds.right - bounds.left) + "x" +
                               std::to_string(bounds.bottom - bounds.top));
  // Where the window lies, and the room its monitor has for it.
  const HWND top = ::GetAncestor(parent_, GA_ROOT);
  RECT window{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (::GetWindowRect(top, &window) &&
      ::GetMonitorInfoW(::MonitorFromWindow(top, MONITOR_DEFAULTTONEAREST), &monitor)) {
    runtime.record("window", rect_text(window));
    runtime.record("work_area", rect_text(monitor.rcWork));
  }
  record_viewport();
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  if (auto refused = usable("ICoreWebView2Controller::NotifyParentWindowPositionChanged")) {
    return *refused;
  }
  return S_OK;
}

// The focus reaches the page only in a window that is the foreground one:
// otherwise the person's first click merely activates the window.
HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) {
  if (auto refused = usable("ICoreWebView2Controller::MoveFocus")) return *refused;
  const bool foreground = ::GetForegroundWindow() == ::GetAncestor(parent_, GA_ROOT);
  Runtime::get().record("focus", foreground ? "foreground" : "background");
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** view) {
  STANDIN_GUARD("ICoreWebView2Controller::get_CoreWebView2");
  if (view == nullptr) return E_POINTER;
  // A closed controller has no web view any more.
  *view = closed_ ? nullptr : view_.hand_out();
  return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
  STANDIN_GUARD("ICoreWebView2Controller::get_ParentWindow");
  if (parent == nullptr) return E_POINTER;
  *parent = parent_;
  return S_OK;
}

HRESULT Controller::Close() {
  STANDIN_GUARD("ICoreWebView2Controller::Close");
  if (closed_) return S_OK;
  closed_ = true;
  Runtime::get().record("controller", "closed");
  view_->close();
  return S_OK;
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) {
  STANDIN_GUARD("ICoreWebView2Controller2::get_DefaultBackgroundColor");
  if (color == nullptr) return E_POINTER;
  const auto argb = static_cast<unsigned>(Runtime::get().settings.at("DefaultBackgroundColor"));
  *color = {static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
            static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb)};
  return S_OK;
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  if (auto refused = usable("ICoreWebView2Controller2::put_DefaultBackgroundColor")) {
    return *refused;
  }
  // The runtime takes only opaque or fully transparent colours.
  if (color.A != 0 && color.A != 255) return E_INVALIDARG;
  Runtime::get().settings.at("DefaultBackgroundColor") =
      static_cast<int>((unsigned{color.A} << 24) | (unsigned{color.R} << 16) |
                       (unsigned{color.G} << 8) | unsigned{color.B});
  return S_OK;
}

HRESULT Controller::get_AllowExternalDrop(BOOL* allowed) {
  STANDIN_GUARD("ICoreWebView2Controller4::get_AllowExternalDrop");
  if (allowed == nullptr) return E_POINTER;
  *allowed = Runtime::get().settings.at("AllowExternalDrop") != 0 ? TRUE : FALSE;
  return S_OK;
}

HRESULT Controller::put_AllowExternalDrop(BOOL allowed) {
  if (auto refused = usable("ICoreWebView2Controller4::put_AllowExternalDrop")) return *refused;
  Runtime::get().settings.at("AllowExternalDrop") = allowed != FALSE ? 1 : 0;
  return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* factor) {
  STANDIN_GUARD("ICoreWebView2Controller::get_ZoomFactor");
  if (factor == nullptr) return E_POINTER;
  *factor = zoom_;
  return S_OK;
}

HRESULT Controller::put_ZoomFactor(double factor) {
  if (auto refused = usable("ICoreWebView2Controller::put_ZoomFactor")) return *refused;
  if (factor <= 0) return E_INVALIDARG;
  zoom_ = factor;
  record_viewport();
  return S_OK;
}

HRESULT Controller::get_RasterizationScale(double* scale) {
  STANDIN_GUARD("ICoreWebView2Controller3::get_RasterizationScale");
  if (scale == nullptr) return E_POINTER;
  *scale = this->scale();
  return S_OK;
}

HRESULT Controller::put_RasterizationScale(double scale) {
  if (auto refused = usable("ICoreWebView2Controller3::put_RasterizationScale")) return *refused;
  if (scale <= 0) return E_INVALIDARG;
  own_scale_ = scale;
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", scale);
  Runtime::get().record("rasterization_scale", text);
  record_viewport();
  return S_OK;
}

HRESULT Controller::get_ShouldDetectMonitorScaleChanges(BOOL* detect) {
  STANDIN_GUARD("ICoreWebView2Controller3::get_ShouldDetectMonitorScaleChanges");
  if (detect == nullptr) return E_POINTER;
  *detect = detects_scale_ ? TRUE : FALSE;
  return S_OK;
}

// Turned off, the scale stays where detection left it until the program
// sets its own.
HRESULT Controller::put_ShouldDetectMonitorScaleChanges(BOOL detect) {
  if (auto refused = usable("ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges")) {
    return *refused;
  }
  if (detects_scale_ && detect == FALSE) own_scale_ = scale();
  detects_scale_ = detect != FALSE;
  Runtime::get().record("detects_scale", detects_scale_ ? "1" : "0");
  record_viewport();
  return S_OK;
}

void Controller::released() {
  view_.reset();
  environment_.reset();
}

// --- web view ---------------------------------------------------------------

WebView::WebView(Environment* environment)
    : Object("web view"),
      environment_(environment),
      settings_(Ref<Settings>::adopt(new Settings())) {
  connect_relay();
}

std::optional<HRESULT> WebView::usable(const char* method) {
  if (auto refused = enter(method)) return refused;
  if (closed_) {
    Runtime::get().fault(std::string("call on the web view of a closed controller: ") + method);
    return gone_result;
  }
  if (gone_) return gone_result;
  return std::nullopt;
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  if (auto refused = usable("ICoreWebView2::get_Settings")) return *refused;
  if (settings == nullptr) return E_POINTER;
  *settings = settings_.hand_out();
  return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
  STANDIN_GUARD("ICoreWebView2::get_Source");
  if (uri == nullptr) return E_POINTER;
  *uri = co_task_copy(source_);
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(const LPCWSTR uri,
                                               const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (auto refused = usable("ICoreWebView2::AddWebResourceRequestedFilter")) return *refused;
  if (uri == nullptr) return E_INVALIDARG;
  filters_.push_back({uri, context});
  Runtime::get().record("filter", uri);
  return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                  const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (auto refused = usable("ICoreWebView2::RemoveWebResourceRequestedFilter")) return *refused;
  if (uri == nullptr) return E_INVALIDARG;
  const auto removed = std::erase_if(filters_, [&](const Filter& filter) {
    return filter.pattern == uri && filter.context == context;
  });
  return removed > 0 ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT WebView::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  if (auto refused =
          usable("ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds")) {
    return *refused;
  }
  if (uri == nullptr) return E_INVALIDARG;
  // The document itself is a request of the document's own kind.
  if ((kinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) != 0) {
    filters_.push_back({uri, context});
  }
  Runtime::get().record("filter", uri);
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (auto refused = usable("ICoreWebView2::AddScriptToExecuteOnDocumentCreated")) {
    return *refused;
  }
  if (script == nullptr) return E_INVALIDARG;
  Runtime::get().record("document_script_bytes", std::to_string(std::wcslen(script)));
  if (relay_) relay_->add_script(narrow(script));
  if (handler == nullptr) return S_OK;
  auto held = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
  // "document_script=fail:HRESULT": the script is not added, and its
  // completion says why.
  const std::string scripted = Runtime::get().script("document_script").value_or("");
  const HRESULT result =
      scripted.starts_with("fail:") ? static_cast<HRESULT>(parse_number(scripted.substr(5))) : S_OK;
  Runtime::get().post([held, result] { held->Invoke(result, SUCCEEDED(result) ? L"1" : nullptr); });
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  if (auto refused = usable("ICoreWebView2::PostWebMessageAsJson")) return *refused;
  if (json == nullptr) return E_INVALIDARG;
  // "post_delay=ms": a page slow to take its messages holds the caller.
  if (auto delay = Runtime::get().script("post_delay")) ::Sleep(std::stoul(*delay));
  // "post_throws=1": the first post throws into the program, as the
  // program's own work around it might (out of memory); nothing is posted.
  if (Runtime::get().script("post_throws") == "1" && !std::exchange(post_threw_, true)) {
    Runtime::get().record("post_threw", std::wstring_view(json));
    throw std::runtime_error("scripted failure of a post");
  }
  Runtime::get().record("posted_json", std::wstring_view(json));
  if (relay_) relay_->post_json(narrow(json));
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  if (auto refused = usable("ICoreWebView2::PostWebMessageAsString")) return *refused;
  if (text == nullptr) return E_INVALIDARG;
  Runtime::get().record("posted_string", std::wstring_view(text));
  if (relay_) relay_->post_string(narrow(text));
  return S_OK;
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  if (auto refused = usable("ICoreWebView2::Navigate")) return *refused;
  if (uri == nullptr || *uri == L'\0') return E_INVALIDARG;
  const std::wstring target = uri;
  const UINT64 id = ++navigations_;
  // Whether the page can be served is settled now: a filter added after
  // this call does not count.
  auto refusal = why_not_served(target);
  auto self = Ref<WebView>::share(this);
  Runtime::get().post([self, target, id, refusal] { self->navigate_now(target, id, refusal); });
  return S_OK;
}

HRESULT WebView::Reload() {
  if (auto refused = usable("ICoreWebView2::Reload")) return *refused;
  Runtime::get().record("reload", source_);
  const std::wstring target = source_;
  const UINT64 id = ++navigations_;
  auto refusal = why_not_served(target);
  auto self = Ref<WebView>::share(this);
  Runtime::get().post([self, target, id, refusal] { self->navigate_now(target, id, refusal); });
  return S_OK;
}

std::optional<std::string> WebView::why_not_served(const std::wstring& uri) const {
  if (!is_own_page(uri)) return "not the page's scheme (no network here)";
  const auto& schemes = Runtime::get().schemes;
  const auto scheme =
      std::ranges::find(schemes, std::wstring(L"quellmar"), &SchemeRegistration::name);
  if (scheme == schemes.end()) return "the scheme is not registered";
  if (!scheme->authority) return "the scheme is registered without an authority";
  // A navigation carries no Origin header: the allowed origins are checked
  // on the page's own requests (module_script_runs).
  const bool filtered = std::ranges::any_of(filters_, [&uri](const Filter& filter) {
    return (filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
            filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) &&
           matches(filter.pattern, uri);
  });
  if (!filtered) return "no resource filter matched before the navigation";
  return std::nullopt;
}

void WebView::start(UINT64 id) {
  // A new navigation ends the pending one as cancelled, before its own
  // NavigationStarting, as the real runtime does.
  if (pending_ != 0) {
    const UINT64 cancelled = std::exchange(pending_, 0);
    Runtime::get().record("navigation_replaced", std::to_string(cancelled));
    complete(cancelled, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    if (closed_ || gone_) return;
  }
  pending_ = id;
}

void WebView::navigate_now(const std::wstring& uri, UINT64 id, std::optional<std::string> refusal) {
  if (closed_ || gone_) return;
  start(id);
  if (closed_ || gone_) return;
  Runtime& runtime = Runtime::get();
  runtime.record("navigation", uri);
  const auto starting = Ref<NavigationStartingArgs>::adopt(new NavigationStartingArgs(uri, id));
  navigation_starting.raise(static_cast<ICoreWebView2*>(this), starting.get());
  if (closed_ || gone_) return;
  if (starting->cancel) {
    runtime.record("navigation_cancelled", uri);
    complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    return;
  }
  // "navigation=never" holds the first navigation for ever;
  // "navigation=fail:STATUS" fails every navigation of the page with that
  // web error status (a page that cannot be loaded), "fail_first:STATUS"
  // the first one only.
  const bool first = std::exchange(first_navigation_, false);
  std::string scripted = runtime.script("navigation").value_or("");
  if (scripted.starts_with("fail_first:")) scripted = first ? "fail:" + scripted.substr(11) : "";
  if (scripted == "never" && first) {
    runtime.record("navigation_held", uri);
    return;
  }
  if (scripted.starts_with("fail:")) {
    // "browser_exit=navigation_failed": the browser process goes as well,
    // right behind the failure.
    if (runtime.script("browser_exit") == "navigation_failed") {
      auto self = Ref<WebView>::share(this);
      runtime.post([self] { self->environment_->browser_exited(*self); });
    }
    complete(id, false,
             static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(parse_number(scripted.substr(5))));
    return;
  }
  if (refusal) {
    runtime.record("not_served", *refusal);
    complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    return;
  }
  if (relay_) {  // the relay's browser loads it, asking for each resource
    relay_navigation_ = id;
    relay_->navigate(narrow(uri));
    return;
  }
  const Served document = serve(uri);
  if (closed_ || gone_) return;
  if (document.status != 200) {
    complete(id, false,
             document.status == 0 ? COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED
                                  : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    return;
  }
  source_ = uri;
  const bool script_runs = module_script_runs(document.body);
  if (closed_ || gone_) return;
  document_ready(id, script_runs);
}

// A module script with `crossorigin` is fetched in CORS mode: its request
// carries the document's origin (an Origin header), which the scheme's
// registration must allow and the answer must allow as well
// (Access-Control-Allow-Origin); the document's own request carries none and
// is not checked. A script that is not served with status 200 and a
// JavaScript type does not run;
// the document still loads. "module_script=refused" makes the runtime
// refuse it whatever the program answers.
bool WebView::module_script_runs(const std::string& document) {
  Runtime& runtime = Runtime::get();
  const std::string marker = "<script type=\"module\" crossorigin src=\"";
  const std::size_t start = document.find(marker);
  if (start == std::string::npos) return true;  // a page without one
  const std::size_t from = start + marker.size();
  const std::size_t end = document.find('"', from);
  if (end == std::string::npos) return false;
  const std::wstring uri = std::wstring(own_origin) + widen(document.substr(from, end - from));
  const auto& schemes = Runtime::get().schemes;
  const auto scheme =
      std::ranges::find(schemes, std::wstring(L"quellmar"), &SchemeRegistration::name);
  if (scheme == schemes.end() ||
      std::ranges::find(scheme->allowed_origins, std::wstring(own_origin)) ==
          scheme->allowed_origins.end()) {
    runtime.record("script_refused", "origin not allowed: " + narrow(uri));
    return false;
  }
  const bool filtered = std::ranges::any_of(filters_, [&uri](const Filter& filter) {
    return (filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
            filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT) &&
           matches(filter.pattern, uri);
  });
  if (!filtered) {
    runtime.record("script_refused", "no filter: " + narrow(uri));
    return false;
  }
  // Asked for in CORS mode: read only with the answer's leave for the
  // document's origin, as Chromium reads it.
  const Served script = serve(uri, own_origin);
  if (runtime.script("module_script") == "refused") {
    runtime.record("script_refused", "scripted: " + narrow(uri));
    return false;
  }
  if (script.allowed_origin != narrow(own_origin)) {
    runtime.record("script_refused", "no Access-Control-Allow-Origin for " + narrow(own_origin) +
                                         " (\"" + script.allowed_origin + "\"): " + narrow(uri));
    return false;
  }
  if (script.status != 200 || !(script.content_type.starts_with("text/javascript") ||
                                script.content_type.starts_with("application/javascript"))) {
    runtime.record("script_refused", "status " + std::to_string(script.status) + ", type \"" +
                                         script.content_type + "\": " + narrow(uri));
    return false;
  }
  return true;
}

void WebView::document_ready(UINT64 id, bool script_runs) {
  Runtime& runtime = Runtime::get();
  const UINT64 document = ++document_;
  runtime.record("page", source_);
  auto self = Ref<WebView>::share(this);
  // The page's script, if it runs, first asks for its context, as the real
  // page does (or posts the scripted "message" instead, each of its calls
  // when it is an array); "later_message"
  // follows "message_delay" ms later.
  // "browser_exit=with_first_call": the browser process exits just as the
  // page's first call is on its way, which is still raised after the exit.
  const bool exits_with_call = runtime.script("browser_exit") == "with_first_call";
  const auto post_message = [&](const std::string& message, UINT delay_ms) {
    runtime.post(
        [self, document, text = widen(message), exits_with_call] {
          const bool in_flight = exits_with_call && !self->gone_;
          if (in_flight) self->environment_->browser_exited(*self);
          if (self->closed_ || (self->gone_ && !in_flight) || self->document_ != document) return;
          Runtime::get().record("page_posted", text);
          const auto args = Ref<WebMessageArgs>::adopt(new WebMessageArgs(self->source_, text));
          self->message_received.raise(static_cast<ICoreWebView2*>(self.get()), args.get());
          // "render_failure=exited_after_call": the renderer exits right
          // behind a call of the loaded page, its answer still owed.
          if (self->loaded_ == document && !self->closed_ && !self->gone_ &&
              Runtime::get().script("render_failure") == "exited_after_call" &&
              !std::exchange(self->render_failed_, true)) {
            self->render_process_failed(true);
          }
        },
        delay_ms);
  };
  // "render_failure=exited_loading": the renderer exits once, as the
  // document arrives, before its script runs; the navigation stays pending.
  // "=always_loading": so does every renderer, at every document.
  // "=exited_under_navigation": once, as the first document arrives, and
  // the runtime completes the navigation as failed before it reports the
  // exit.
  const auto failure = runtime.script("render_failure");
  if ((failure == "exited_loading" && !std::exchange(render_failed_, true)) ||
      failure == "always_loading") {
    runtime.post([self] { self->render_process_failed(true); });
    return;
  }
  if (failure == "exited_under_navigation" && !std::exchange(render_failed_, true)) {
    runtime.post([self, id] {
      if (self->closed_ || self->gone_ || self->pending_ != id) return;
      self->complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR);
      self->render_process_failed(true);
    });
    return;
  }
  // "page_stops=MS": the page's script calls window.stop() MS ms after its
  // first document arrived. A navigation still pending then completes as
  // cancelled; the document stays, without its load event.
  if (auto stop = runtime.script("page_stops"); stop && document == 1) {
    runtime.post(
        [self, id] {
          if (self->closed_ || self->gone_ || self->pending_ != id) return;
          Runtime::get().record("page_stopped", self->source_);
          self->complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        },
        static_cast<UINT>(parse_number(*stop)));
  }
  if (script_runs && settings_->value("IsWebMessageEnabled")) {
    for (const auto& call : scripted_calls(
             runtime.script("message").value_or(R"({"id":1,"cmd":"get_context","args":{}})"))) {
      post_message(call, 0);
    }
    if (auto later = runtime.script("later_message")) {
      post_message(*later,
                   static_cast<UINT>(parse_number(runtime.script("message_delay").value_or("0"))));
    }
  }
  runtime.post(
      [self, id] {
        if (self->closed_ || self->gone_ || self->pending_ != id) return;
        self->complete(id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        if (!self->closed_ && !self->gone_) self->page_loaded();
      },
      load_event_ms);
}

// Raises WebResourceRequested for `uri` and records what the program
// answered.
WebView::Served WebView::serve(const std::wstring& uri, const std::wstring& origin) {
  Runtime& runtime = Runtime::get();
  const auto args = Ref<ResourceRequestedArgs>::adopt(new ResourceRequestedArgs(uri, origin));
  resource_requested.raise(static_cast<ICoreWebView2*>(this), args.get());
  Response* response = environment_->own_response(args->response.get());
  if (!args->response) {
    runtime.record("served", narrow(uri) + " no response");
    return {};
  }
  if (response == nullptr) {
    runtime.fault("a response the runtime did not make");
    return {};
  }
  runtime.record("served", narrow(uri) + " " + std::to_string(response->status) + " " +
                               narrow(response->reason));
  Served served;
  served.status = response->status;
  std::wstring_view headers = response->headers;
  while (!headers.empty()) {
    const std::size_t end = std::min(headers.find(L'\n'), headers.size());
    const std::wstring_view header = headers.substr(0, end);
    runtime.record("served_header", header);
    if (header.starts_with(L"Content-Type: ")) served.content_type = narrow(header.substr(14));
    if (header.starts_with(L"Access-Control-Allow-Origin: ")) {
      served.allowed_origin = narrow(header.substr(29));
    }
    headers.remove_prefix(std::min(end + 1, headers.size()));
  }
  if (response->content) {
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(response->content->Read(buffer, sizeof buffer, &got)) && got > 0) {
      served.body.append(buffer, got);
    }
  }
  runtime.record("served_body_bytes", std::to_string(served.body.size()));
  return served;
}

void WebView::complete(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  Runtime& runtime = Runtime::get();
  if (pending_ == id) pending_ = 0;
  runtime.record("navigation_completed",
                 success ? std::string("success") : "failed " + std::to_string(status));
  // A failed navigation shows the runtime's own error page unless the
  // program turned it off; a cancelled one leaves the page as it was.
  if (!success && status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED &&
      settings_->value("IsBuiltInErrorPageEnabled")) {
    runtime.record("page", "the runtime's error page");
  }
  const auto args =
      Ref<NavigationCompletedArgs>::adopt(new NavigationCompletedArgs(id, success, status));
  navigation_completed.raise(static_cast<ICoreWebView2*>(this), args.get());
}

// The page loaded: the scripted process failures that wait for a loaded
// page are set going.
void WebView::page_loaded() {
  Runtime& runtime = Runtime::get();
  runtime.record("page_loaded", source_);
  loaded_ = document_;
  // "render_failure=exited" or "=unresponsive", once, after the first load
  // ("=always": an exit after every load); a hung renderer is reported
  // "unresponsive_reports" times (3 unless scripted), then answers again.
  const auto kind = runtime.script("render_failure");
  if (((kind == "exited" || kind == "unresponsive") && !std::exchange(render_failed_, true)) ||
      kind == "always") {
    auto self = Ref<WebView>::share(this);
    if (kind != "unresponsive") {
      runtime.post([self] { self->render_process_failed(true); },
                   kind == "always" ? exit_again_ms : after_load_ms);
    } else {
      const int reports =
          static_cast<int>(parse_number(runtime.script("unresponsive_reports").value_or("3")));
      runtime.post([self, reports] { self->report_unresponsive(reports); }, after_load_ms);
    }
  }
  // "gpu_exit=loaded": the GPU process exits once, after the first load;
  // the runtime brings up another by itself.
  if (runtime.script("gpu_exit") == "loaded" && !std::exchange(gpu_failed_, true)) {
    auto self = Ref<WebView>::share(this);
    runtime.post([self] { self->gpu_process_exited(); }, after_load_ms);
  }
  // "page_requests=1": the loaded page asks, once, for a permission and
  // starts a download; the program's answers are recorded.
  if (runtime.script("page_requests") == "1" && !std::exchange(page_requested_, true)) {
    auto self = Ref<WebView>::share(this);
    runtime.post([self] { self->page_asks(); });
  }
  if (runtime.script("browser_exit") == "loaded") {
    auto self = Ref<WebView>::share(this);
    runtime.post([self] { self->environment_->browser_exited(*self); }, after_load_ms);
  }
  // "page_navigates=URI": the loaded page navigates itself elsewhere, once
  // (a link, a script).
  if (auto target = runtime.script("page_navigates");
      target && !std::exchange(navigated_away_, true)) {
    auto self = Ref<WebView>::share(this);
    const std::wstring uri = widen(*target);
    const UINT64 id = ++navigations_;
    runtime.post([self, uri, id] { self->navigate_now(uri, id, self->why_not_served(uri)); },
                 after_load_ms);
  }
}

void WebView::report_unresponsive(int reports_left) {
  if (closed_ || gone_ || reports_left <= 0) return;
  render_process_failed(false);
  auto self = Ref<WebView>::share(this);
  Runtime::get().post([self, reports_left] { self->report_unresponsive(reports_left - 1); },
                      unresponsive_every_ms);
}

// An exited renderer leaves the runtime's error page in place of the page;
// a hung one leaves the page, unanswering. An exit's code is
// "render_exit_code" (an access violation unless scripted).
void WebView::render_process_failed(bool exited) {
  if (closed_ || gone_) return;
  Runtime& runtime = Runtime::get();
  runtime.record("render_process", exited ? "exited" : "unresponsive");
  if (exited) {
    source_ = L"about:blank";
    ++document_;
    runtime.record("page", "the runtime's error page");
  }
  const auto exit_code =
      static_cast<int>(parse_number(runtime.script("render_exit_code").value_or("0xC0000005")));
  const auto args = Ref<ProcessFailedArgs>::adopt(
      new ProcessFailedArgs(exited ? COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
                                   : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                            exited ? COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED
                                   : COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE,
                            exited ? exit_code : 0));
  process_failed.raise(static_cast<ICoreWebView2*>(this), args.get());
}

// The page stays as it is: only its drawing went, and comes back.
void WebView::gpu_process_exited() {
  if (closed_ || gone_) return;
  Runtime::get().record("gpu_process", "exited");
  const auto args = Ref<ProcessFailedArgs>::adopt(
      new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
                            COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, 1));
  process_failed.raise(static_cast<ICoreWebView2*>(this), args.get());
}

// A permission and a download, each left as the program answered it
// (unanswered: the runtime's default, which asks the person, and a
// download that goes ahead).
void WebView::page_asks() {
  if (closed_ || gone_) return;
  Runtime& runtime = Runtime::get();
  const auto permission = Ref<PermissionRequestedArgs>::adopt(
      new PermissionRequestedArgs(source_, COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION));
  permission_requested.raise(static_cast<ICoreWebView2*>(this), permission.get());
  runtime.record("permission", std::to_string(permission->state));
  const auto download = Ref<DownloadStartingArgs>::adopt(new DownloadStartingArgs());
  download_starting.raise(static_cast<ICoreWebView2*>(this), download.get());
  runtime.record("download", std::string(download->cancel ? "cancelled" : "going ahead") +
                                 (download->handled ? ", handled" : ", shown"));
}

void WebView::browser_exited() {
  if (closed_ || gone_) return;
  const auto args = Ref<ProcessFailedArgs>::adopt(
      new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                            COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, 1));
  process_failed.raise(static_cast<ICoreWebView2*>(this), args.get());
  gone_ = true;
  Runtime::get().record("page", "none (the browser process is gone)");
}

void WebView::close() {
  closed_ = true;
  if (relay_) relay_->closed();
  resource_requested.clear();
  message_received.clear();
  navigation_starting.clear();
  navigation_completed.clear();
  new_window_requested.clear();
  process_failed.clear();
  permission_requested.clear();
  download_starting.clear();
}

void WebView::released() {
  close();
  settings_.reset();
}

}  // namespace quellmar::standin
