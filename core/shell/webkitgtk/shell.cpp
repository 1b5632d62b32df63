// The WebKitGTK 4.1 backend of run_application: the one undecorated,
// fixed-size window, the web view with the bridge script, the page's URI
// scheme served from the asset set under the content policy, navigation and
// new-window refusal, and the routing of page calls to the program's command
// handler or the shell's own operations. Depends on GTK 3, WebKitGTK 4.1 and
// libsoup 3 (response headers).
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "shell/bridge_protocol.hpp"
#include "shell/bridge_script.hpp"
#include "shell/content_policy.hpp"
#include "shell/messages.hpp"
#include "shell/page_response.hpp"
#include "shell/permissions.hpp"
#include "shell/reply_routing.hpp"
#include "shell/start_gate.hpp"
#include "shell/startup_stages.hpp"
#include "shell/webkitgtk/gtk_handles.hpp"
#include "shell/webkitgtk/state.hpp"

namespace quellmar::shell {

namespace webkitgtk {

void run_page_script(ShellState& state, const std::string& script) {
  if (state.view == nullptr) return;
  webkit_web_view_evaluate_javascript(state.view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void end_application(ShellState& state, int status) {
  state.exit_status = status;
  if (state.window != nullptr) gtk_widget_destroy(state.window);
}

namespace {

// --- the page's URI scheme -------------------------------------------------

// The shell's answer, in WebKit's objects; the body stays in the string it
// came in until the stream lets it go.
void finish_request(WebKitURISchemeRequest* request, PageResponse answer) {
  auto* body = new std::string(std::move(answer.body));
  const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
      g_bytes_new_with_free_func(
          body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
          body),
      g_bytes_unref);
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        answer.reason.c_str());
  // Headers set here replace the response's own, content type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // WebKit reads the type from the response itself.
    if (name == content_type_header) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& state = *static_cast<ShellState*>(data);
  finish_request(request, page_response(state.context->assets, state.policy_header,
                                        webkit_uri_scheme_request_get_uri(request)));
}

// --- navigation and windows ------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && is_page_uri(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  // Everything else, new windows included, stays out.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;  // no "Reload" or "Inspect" in an installer
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    state.press_valid = true;
    state.press_x_root = event->x_root;
    state.press_y_root = event->y_root;
    state.press_time = event->time;
  }
  return FALSE;
}

// --- page calls ------------------------------------------------------------

// One idle source runs everything waiting in `state`'s queue, where the
// state is looked up again: after the loop has ended there is nothing left
// to run it on.
std::shared_ptr<PostedWork> make_posted_work(const std::shared_ptr<ShellState>& state) {
  return std::make_shared<PostedWork>([weak = std::weak_ptr(state)] {
    auto* source = new std::weak_ptr<ShellState>(weak);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          if (const auto target = static_cast<std::weak_ptr<ShellState>*>(data)->lock()) {
            for (auto& work : target->posted->take()) work(*target);
          }
          return G_SOURCE_REMOVE;
        },
        source, [](gpointer data) { delete static_cast<std::weak_ptr<ShellState>*>(data); });
    return true;
  });
}

// Answers and events run as scripts in the page, each on its own.
protocol::Replies replies_for(ShellState& state, std::uint64_t id) {
  return route_replies(
      {.answer_text = answer_script,
       .event_text = event_script,
       .to_page =
           [posted = state.posted](std::string script) {
             posted->push([script = std::move(script)](ShellState& target) {
               run_page_script(target, script);
             });
           },
       .end =
           [posted = state.posted](int status) {
             posted->push([status](ShellState& target) { end_application(target, status); });
           }},
      id);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const std::string message = text;
  g_free(text);
  const char* uri = state.view != nullptr ? webkit_web_view_get_uri(state.view) : nullptr;
  handle_page_message(state, message, uri != nullptr ? uri : "",
                      [&state](std::uint64_t id) { return replies_for(state, id); });
}

// --- automation (test builds) ----------------------------------------------

gboolean create_window(gpointer data);

// The session may ask for its view before the loop has made the window.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  if (state.view == nullptr) create_window(&state);
  return state.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state.context->identity.package_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &state);
}

// --- start-up stages (test builds) -------------------------------------------

void report_stage(const StageReport& report, std::string_view stage) {
  if (report) report(stage, std::chrono::system_clock::now());
}

// The page's own stages are read when its first call arrives: by then it
// has run its scripts, which is as far as a start goes. "page stages read"
// comes last, so whoever reads the report knows it is complete.
void on_page_stages(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<StageReport> report(static_cast<StageReport*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::expected<std::vector<PageStage>, std::string> stages = std::unexpected("");
  if (value != nullptr) {
    gchar* text = jsc_value_to_string(value);
    stages = parse_page_stages(text);
    g_free(text);
    g_object_unref(value);
  } else {
    stages = std::unexpected(std::string(error->message));
    g_error_free(error);
  }
  if (stages) {
    for (const auto& stage : *stages) (*report)(stage.name, stage.at);
  } else {
    report_stage(*report, "page stages not read: " + stages.error());
  }
  report_stage(*report, "page stages read");
}

void on_first_page_message(WebKitUserContentManager* content, WebKitJavascriptResult*,
                           gpointer data) {
  const auto& state = *static_cast<ShellState*>(data);
  g_signal_handlers_disconnect_by_func(content, reinterpret_cast<gpointer>(on_first_page_message),
                                       data);
  if (state.view == nullptr) return;
  const std::string_view script = page_stages_script();
  webkit_web_view_evaluate_javascript(state.view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, on_page_stages,
                                      new StageReport(state.settings.report_stage));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  const auto& report = static_cast<ShellState*>(data)->settings.report_stage;
  if (event == WEBKIT_LOAD_COMMITTED) report_stage(report, "page load committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  report_stage(report, "page load finished");
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), data);
}

// --- building the window ---------------------------------------------------

void set_icons(GtkWindow* window, std::span<const Asset> icons) {
  GList* list = nullptr;
  for (const auto& icon : icons) {
    GObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    const bool loaded =
        gdk_pixbuf_loader_write(loader.get(), icon.data.data(), icon.data.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    // A placeholder or damaged image is skipped: the window keeps the
    // system's default icon rather than failing to open.
    if (pixbuf != nullptr) list = g_list_append(list, g_object_ref(pixbuf));
  }
  if (list != nullptr) gtk_window_set_icon_list(window, list);
  g_list_free_full(list, g_object_unref);
}

WebKitWebView* create_view(ShellState& state) {
  GObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitUserScript* script = webkit_user_script_new(
      std::string(bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  const std::string signal = "script-message-received::" + std::string(message_handler_name);
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_script_message), &state);
  webkit_user_content_manager_register_script_message_handler(
      content.get(), std::string(message_handler_name).c_str());
  if (state.settings.report_stage) {
    g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_first_page_message), &state);
  }

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context, "user-content-manager", content.get(),
      "is-controlled-by-automation", state.settings.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &state);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &state);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &state);
  if (state.settings.report_stage) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
    // Read back from the view the page gets: nothing else shows whether
    // its inspector could be opened.
    report_stage(state.settings.report_stage, webkit_settings_get_enable_developer_extras(settings)
                                                  ? "developer extras on"
                                                  : "developer extras off");
  }
  return view;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  state.window = nullptr;
  state.view = nullptr;
  gtk_main_quit();
}

gboolean create_window(gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  if (state.window != nullptr) return G_SOURCE_REMOVE;
  const WindowConfig& config = state.context->window;
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  state.window = GTK_WIDGET(window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_default_size(window, config.width, config.height);
  // A window that cannot be resized cannot be maximised either; GTK sizes a
  // fixed window to its child, so the view asks for the whole inner size.
  gtk_window_set_resizable(window, config.resizable);
  if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_focus_on_map(window, config.focused);
  gtk_window_set_type_hint(
      window, config.minimizable ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_DIALOG);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), &state);
  report_stage(state.settings.report_stage, "window made");

  state.view = create_view(state);
  gtk_widget_set_size_request(GTK_WIDGET(state.view), config.width, config.height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state.view));
  report_stage(state.settings.report_stage, "web view made");
  webkit_web_view_load_uri(state.view, page_uri(config.content).c_str());
  report_stage(state.settings.report_stage, "page load started");
  // Decoded once the page is on its way, so the web process starts while
  // this thread decodes; the window still has them when it is shown.
  set_icons(window, state.context->icons);
  report_stage(state.settings.report_stage, "icons set");
  return G_SOURCE_REMOVE;
}

// A page that has not called by the bound will not: the start has failed,
// and the window, never shown, goes.
gboolean on_start_bound(gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  state.start_timer.release();
  if (!state.start.open()) {
    state.failure = silent_page_reason();
    if (state.window != nullptr) {
      gtk_widget_destroy(state.window);
    } else {
      gtk_main_quit();
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void show_window(ShellState& state) {
  const WindowConfig& config = state.context->window;
  if (state.window == nullptr || !config.visible) return;
  gtk_widget_show_all(state.window);
  if (config.focused) gtk_window_present(GTK_WINDOW(state.window));
  report_stage(state.settings.report_stage, "window shown");
}

}  // namespace webkitgtk

std::expected<int, std::string> run_application(ShellSettings settings,
                                                const ApplicationContext& context) {
  using namespace webkitgtk;
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected(messages::no_display(display != nullptr ? display : ""));
  }
  report_stage(settings.report_stage, "display opened");

  const auto owner = std::make_shared<ShellState>();
  ShellState& state = *owner;
  state.posted = make_posted_work(owner);
  state.settings = std::move(settings);
  state.context = &context;
  state.policy_header = policy_header(context.policy);

  // Nothing of the page is kept on disk: no cache, cookies or storage.
  GObjectRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  GObjectRef<WebKitWebContext> web_context(
      webkit_web_context_new_with_website_data_manager(data.get()));
  state.web_context = web_context.get();
  webkit_web_context_set_cache_model(web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context.get(), std::string(page_scheme).c_str(),
                                         on_scheme_request, &state, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web_context.get()), std::string(page_scheme).c_str());
  if (state.settings.automation) {
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    g_signal_connect(web_context.get(), "automation-started", G_CALLBACK(on_automation_started),
                     &state);
  }

  report_stage(state.settings.report_stage, "web context made");

  // The window is made as the loop starts, like every later piece of work.
  g_idle_add(create_window, &state);
  state.start_timer = SourceId(
      g_timeout_add_seconds(static_cast<guint>(start_bound.count()), on_start_bound, &state));
  gtk_main();
  state.posted->close();
  if (state.failure) return std::unexpected(*state.failure);
  return state.exit_status;
}

}  // namespace quellmar::shell
