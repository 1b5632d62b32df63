// See view.hpp. Depends on GTK 3 and WebKitGTK 4.1.
#include "shell/webkitgtk/view.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <utility>

#include "shell/bridge_protocol.hpp"
#include "shell/bridge_script.hpp"
#include "shell/permissions.hpp"
#include "shell/reply_routing.hpp"
#include "shell/webkitgtk/automation.hpp"
#include "shell/webkitgtk/gtk_handles.hpp"

namespace quellmar::shell::webkitgtk {

namespace {

using OwnedScript = Owned<WebKitUserScript, webkit_user_script_unref>;

// --- navigation and windows ------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // FALSE hands the decision back to WebKit's default handling. The paths below return TRUE
  // instead, and only after settling the decision themselves with use or ignore.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A request without a URI fails this test and is ignored like a foreign address.
    if (uri != nullptr && is_page_uri(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  // Everything else, new windows included, stays out.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A null return tells WebKit that no view was made for the request, so script that asks for a
// window gets none even where on_decide_policy was not consulted.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;  // no "Reload" or "Inspect" in an installer
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  // GTK reports a double click as two ordinary presses plus a GDK_2BUTTON_PRESS; the type test
  // leaves that extra event out, so the stored press is a real one.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    state.press_valid = true;
    state.press_x_root = event->x_root;
    state.press_y_root = event->y_root;
    state.press_time = event->time;
  }
  // FALSE lets the event travel on to the web view; with TRUE the page would never see the press.
  return FALSE;
}

// --- page calls ------------------------------------------------------------

// Answers and events run as scripts in the page, each on its own.
protocol::Replies replies_for(ShellState& state, std::uint64_t id) {
  // `state` is used here only to copy its queue pointer. The callbacks own that copy and get a
  // ShellState back as `target` when the queued work runs, so they stay valid however long a
  // worker keeps them.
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
  // Only strings are taken as messages; objects, numbers and the rest are dropped without a reply.
  if (!jsc_value_is_string(value)) return;
  const OwnedText message(jsc_value_to_string(value));
  // The address is read from the view as the message arrives, not taken from the message, so the
  // page cannot state its own. With no view or no address it becomes an empty string.
  const char* uri = state.view != nullptr ? webkit_web_view_get_uri(state.view) : nullptr;
  handle_page_message(state, message.get(), uri != nullptr ? uri : "",
                      [&state](std::uint64_t id) { return replies_for(state, id); });
}

}  // namespace

void run_page_script(ShellState& state, const std::string& script) {
  // A script queued while the window was open can run after on_window_destroy has cleared the
  // view.
  if (state.view == nullptr) return;
  // The length is passed because the call takes a size beside the text. With no callback, the
  // script's result and any error it throws are discarded.
  webkit_web_view_evaluate_javascript(state.view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// The content manager is filled before the view exists, since WebKit accepts it only at
// construction. The result carries GTK's floating reference, which the container takes over when
// create_window adds the view.
WebKitWebView* create_view(ShellState& state) {
  GObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // Injection at document start puts the bridge in place before the page's own scripts run;
  // subframes do not get it.
  const OwnedScript script(
      webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());
  // The signal's detail must equal the name registered below, or messages reach no handler.
  // Connecting before registering leaves no gap in which one could be missed.
  const std::string signal = "script-message-received::" + std::string(message_handler_name);
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_script_message), &state);
  webkit_user_content_manager_register_script_message_handler(
      content.get(), std::string(message_handler_name).c_str());

  // These three properties can be set only during construction, hence g_object_new with a property
  // list rather than setters afterwards.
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
  if (state.settings.report_stage) time_page_start(state, content.get(), view);
  return view;
}

}  // namespace quellmar::shell::webkitgtk
