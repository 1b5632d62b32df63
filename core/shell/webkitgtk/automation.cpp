// See automation.hpp. Depends on WebKitGTK 4.1.
#include "shell/webkitgtk/automation.hpp"

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "shell/bridge_protocol.hpp"
#include "shell/startup_stages.hpp"
#include "shell/webkitgtk/gtk_handles.hpp"

namespace quellmar::shell::webkitgtk {

namespace {

using OwnedInfo = Owned<WebKitApplicationInfo, webkit_application_info_unref>;

// --- automation --------------------------------------------------------------

// The session may ask for its view before the loop has made the window.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  if (state.view == nullptr) create_window(&state);
  return state.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  const OwnedInfo info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), state.context->identity.package_name.c_str());
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &state);
}

// --- start-up stages -----------------------------------------------------------

// The page's own stages are read when its first call arrives: by then it
// has run its scripts, which is as far as a start goes. "page stages read"
// comes last, so whoever reads the report knows it is complete.
void on_page_stages(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<StageReport> report(static_cast<StageReport*>(data));
  GError* failure = nullptr;
  const GObjectRef<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &failure));
  const OwnedError error(failure);
  std::expected<std::vector<PageStage>, std::string> stages = std::unexpected("");
  if (value) {
    const OwnedText text(jsc_value_to_string(value.get()));
    stages = parse_page_stages(text.get());
  } else {
    stages = std::unexpected(std::string(error->message));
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

}  // namespace

void report_stage(const StageReport& report, std::string_view stage) {
  if (report) report(stage, std::chrono::system_clock::now());
}

void allow_automation(ShellState& state, WebKitWebContext* web_context) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), &state);
}

void time_page_start(ShellState& state, WebKitUserContentManager* content, WebKitWebView* view) {
  const std::string signal = "script-message-received::" + std::string(message_handler_name);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_first_page_message), &state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
  // Read back from the view the page gets: nothing else shows whether its
  // inspector could be opened.
  report_stage(state.settings.report_stage,
               webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view))
                   ? "developer extras on"
                   : "developer extras off");
}

}  // namespace quellmar::shell::webkitgtk
