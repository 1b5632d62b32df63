// The WebKitGTK backend's window: one undecorated, fixed-size toplevel
// holding the web view, with the application's icons, shown and focused as
// it is made. It is fitted to the work area of the monitor it opens on, the
// view zoomed so that the page keeps its logical size. Depends on GTK 3 and
// WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <span>

#include "shell/page_address.hpp"
#include "shell/webkitgtk/automation.hpp"
#include "shell/webkitgtk/gtk_handles.hpp"
#include "shell/webkitgtk/state.hpp"
#include "shell/webkitgtk/view.hpp"
#include "shell/window_geometry.hpp"

namespace quellmar::shell::webkitgtk {

namespace {

void free_icons(GList* list) {
  g_list_free_full(list, g_object_unref);
}
using OwnedIcons = Owned<GList, free_icons>;

OwnedIcons decode_icons(std::span<const Asset> icons) {
  OwnedIcons list;
  for (const auto& icon : icons) {
    GObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    const bool loaded =
        gdk_pixbuf_loader_write(loader.get(), icon.data.data(), icon.data.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    // A placeholder or damaged image is skipped: the window keeps the
    // system's default icon rather than failing to open.
    if (pixbuf != nullptr) list.reset(g_list_append(list.release(), g_object_ref(pixbuf)));
  }
  return list;
}

// The work area of the monitor the window opens on: the one under the
// pointer, as GTK itself picks for a centred window, else the primary one.
// Empty when the display names no monitor.
PixelRect opening_work_area(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0;
      int y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.x + area.width, area.y + area.height};
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  state.window = nullptr;
  state.view = nullptr;
  gtk_main_quit();
}

}  // namespace

gboolean create_window(gpointer data) {
  auto& state = *static_cast<ShellState*>(data);
  if (state.window != nullptr) return G_SOURCE_REMOVE;
  const WindowConfig& config = state.context->window;
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  state.window = GTK_WIDGET(window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  // GTK's pixels are logical already (a monitor's integer scale lies
  // beneath them), so the fit is taken at the standard DPI: on a screen too
  // small for the page the window shrinks and the view zooms out by the same
  // factor. WebKit truncates innerWidth (1118.9 CSS pixels read 1118), so
  // the window is an exact multiple of the page's aspect, as the fit's is.
  const PlacedWindow placed =
      initial_window(opening_work_area(state.window), standard_dpi, config.width, config.height);
  const int width = placed.rect.width();
  const int height = placed.rect.height();
  gtk_window_set_default_size(window, width, height);
  // A window that cannot be resized cannot be maximised either; GTK sizes a
  // fixed window to its child, so the view asks for the whole inner size.
  gtk_window_set_resizable(window, config.resizable);
  if (config.centered) gtk_window_move(window, placed.rect.left, placed.rect.top);
  gtk_window_set_focus_on_map(window, config.focused);
  gtk_window_set_type_hint(
      window, config.minimizable ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_DIALOG);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), &state);
  report_stage(state.settings.report_stage, "window made");

  state.view = create_view(state);
  gtk_widget_set_size_request(GTK_WIDGET(state.view), width, height);
  webkit_web_view_set_zoom_level(state.view, placed.scale);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state.view));
  report_stage(state.settings.report_stage, "web view made");
  webkit_web_view_load_uri(state.view, page_uri(config.content).c_str());
  report_stage(state.settings.report_stage, "page load started");
  // Decoded once the page is on its way, so the web process starts while
  // this thread decodes; the window has them when it is shown.
  if (const OwnedIcons icons = decode_icons(state.context->icons)) {
    gtk_window_set_icon_list(window, icons.get());
  }
  report_stage(state.settings.report_stage, "icons set");
  // Shown while the page loads: a page that never calls still fails the
  // start by its bound (startup.cpp), and the window goes then.
  if (config.visible) {
    gtk_widget_show_all(state.window);
    if (config.focused) gtk_window_present(window);
    report_stage(state.settings.report_stage, "window shown");
  }
  return G_SOURCE_REMOVE;
}

void end_application(ShellState& state, int status) {
  state.exit_status = status;
  if (state.window != nullptr) gtk_widget_destroy(state.window);
}

}  // namespace quellmar::shell::webkitgtk
