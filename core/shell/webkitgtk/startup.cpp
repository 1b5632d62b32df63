// See startup.hpp. Depends on WebKitGTK 4.1.
#include "shell/webkitgtk/startup.hpp"

#include <gtk/gtk.h>

#include <string>

#include "shell/page_address.hpp"
#include "shell/start_gate.hpp"
#include "shell/webkitgtk/automation.hpp"
#include "shell/webkitgtk/response.hpp"

namespace quellmar::shell::webkitgtk {

namespace {

// A page that has not called by the bound will not: the start has failed,
// and the window, blank all this while, goes. The page's first call removes
// this source, so it never ends a started window.
gboolean on_start_bound(gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  state.start_timer.release();
  state.failure = silent_page_reason();
  if (state.window != nullptr) {
    gtk_widget_destroy(state.window);
  } else {
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

GObjectRef<WebKitWebContext> make_web_context(ShellState& state) {
  // Nothing of the page is kept on disk: no cache, cookies or storage.
  const GObjectRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  GObjectRef<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(page_scheme);
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), answer_scheme_request,
                                         &state, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context.get()), scheme.c_str());
  if (state.settings.automation) allow_automation(state, context.get());
  return context;
}

void bound_start(ShellState& state) {
  state.start_timer = SourceId(
      g_timeout_add_seconds(static_cast<guint>(start_bound.count()), on_start_bound, &state));
}

}  // namespace quellmar::shell::webkitgtk
