// The start-up benchmark's baseline: the least a WebKitGTK program can do to
// show a page from a custom URI scheme. It opens a window, loads an empty
// page from "bench://", prints the wall-clock time (milliseconds since the
// Unix epoch) when the load has finished, and quits. On the way it prints the
// same stages the installer reports with --report-startup, so the two starts
// can be set side by side. Depends on GTK 3 and WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>

namespace {

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void stage(const char* name) {
  std::fprintf(stderr, "stage %s at %lld\n", name, now_ms());
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  static const char page[] = "<!doctype html><title>bench</title>";
  GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
  g_object_unref(stream);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) stage("page load committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fprintf(stderr, "loaded at %lld\n", now_ms());
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  stage("main entered");
  gtk_init(&argc, &argv);
  stage("display opened");
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  stage("web context made");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 640);
  stage("window made");
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  stage("web view made");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  stage("page load started");
  gtk_widget_show_all(window);
  stage("window shown");
  gtk_main();
  return 0;
}
