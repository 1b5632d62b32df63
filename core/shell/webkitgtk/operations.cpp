// The WebKitGTK backend's half of the shell's own operations (see
// shell_operations.hpp): the folder dialog, window minimise, close and drag,
// and the window's queries. Depends on GTK 3 and WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/bridge_protocol.hpp"
#include "shell/messages.hpp"
#include "shell/shell_operations.hpp"
#include "shell/webkitgtk/gtk_handles.hpp"
#include "shell/webkitgtk/state.hpp"

namespace quellmar::shell::webkitgtk {

namespace {

using json = nlohmann::ordered_json;

// --- folder dialog ---------------------------------------------------------

struct OpenDialog {
  // The dialog's reference and the page's reply share one heap record, because both must outlive
  // show_folder_dialog, which returns before the person has chosen.
  GObjectRef<GtkFileChooserNative> dialog;
  Reply reply;
};

// Takes back the record that show_folder_dialog released, so the dialog's reference and the reply
// are freed on return. The handler must therefore run just once for each record.
void on_dialog_response(GtkNativeDialog* native, gint response, gpointer data) {
  const std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  // Stays null when the person cancels, and also when an accepted choice has no local path, so the
  // page gets an answer either way.
  json answer(nullptr);
  if (response == GTK_RESPONSE_ACCEPT) {
    if (const OwnedText folder{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))}) {
      answer = folder.get();
    }
  }
  open->reply(std::move(answer));
}

// Opens the dialog at `path` when it is a folder, else at its nearest parent
// folder that exists.
void start_at(GtkFileChooser* chooser, const std::string& path) {
  // With no path given, the chooser keeps the starting folder GTK picks.
  if (path.empty()) return;
  OwnedText folder(g_strdup(path.c_str()));
  // Climbs one parent at a time: for "/home/a/new/x" where only "/home/a" exists, it tries
  // "/home/a/new", then stops at "/home/a". A relative "b/c" with neither part present ends at
  // ".".
  while (!g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) {
    OwnedText parent(g_path_get_dirname(folder.get()));
    // The dirname of "/" is "/" again, and of "." is ".", so an unchanged name means there is
    // nothing further up; without this the loop might never end. It is compared before the move
    // below empties `parent`.
    const bool stuck = g_strcmp0(parent.get(), folder.get()) == 0;
    folder = std::move(parent);
    if (stuck) break;
  }
  // Tested again because the loop can also end by running out of parents.
  if (g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, folder.get());
  }
}

// The page's one dialog: a picker of one local folder.
void show_folder_dialog(ShellState& state, const DialogRequest& request, Reply reply) {
  auto open = std::make_unique<OpenDialog>();
  open->reply = std::move(reply);
  open->dialog = GObjectRef<GtkFileChooserNative>(gtk_file_chooser_native_new(
      nullptr, GTK_WINDOW(state.window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
  auto* chooser = GTK_FILE_CHOOSER(open->dialog.get());
  // Keeps the choice to folders with a local path, which is what the response handler asks for.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  start_at(chooser, request.default_path);
  auto* dialog = GTK_NATIVE_DIALOG(open->dialog.get());
  gtk_native_dialog_set_modal(dialog, TRUE);
  // Shown without running a nested loop: the answer comes with "response",
  // which takes the dialog over.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), open.release());
  // `open` is empty by now, but `dialog` is still valid: the record handed to the signal holds its
  // reference until the response.
  gtk_native_dialog_show(dialog);
}

// --- window ----------------------------------------------------------------

WindowState window_state(ShellState& state) {
  GdkWindow* gdk = gtk_widget_get_window(state.window);
  // A window not yet realized has no GdkWindow; its flags are then zero, so minimized, maximized
  // and fullscreen read as false.
  const GdkWindowState flags = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  auto* window = GTK_WINDOW(state.window);
  return {.visible = gtk_widget_get_visible(state.window) != FALSE,
          .focused = gtk_window_is_active(window) != FALSE,
          .minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0,
          .maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0,
          .fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0,
          .resizable = gtk_window_get_resizable(window) != FALSE,
          .decorated = gtk_window_get_decorated(window) != FALSE};
}

// GTK measures in logical pixels, whole multiples of device pixels.
WindowSize window_size(ShellState& state) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(state.window), &width, &height);
  // Turns logical into device pixels: at scale 2, a window of 800 by 600 is reported as 1600 by
  // 1200.
  const int scale = gtk_widget_get_scale_factor(state.window);
  return {width * scale, height * scale};
}

WindowPosition window_position(ShellState& state) {
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(state.window), &x, &y);
  const int scale = gtk_widget_get_scale_factor(state.window);
  return {x * scale, y * scale};
}

bool prefers_dark_theme() {
  // A gboolean, not a bool, since g_object_get writes a whole gboolean through the pointer.
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &name, nullptr);
  // g_object_get hands out a copy of the string, which is ours to free.
  const OwnedText theme(name);
  // Either sign is enough: the preference, or a theme name such as "Adwaita-dark".
  return prefer_dark || (theme && g_str_has_suffix(theme.get(), "-dark"));
}

std::vector<Monitor> window_monitors(ShellState& state) {
  GdkDisplay* display = gtk_widget_get_display(state.window);
  GdkWindow* gdk = gtk_widget_get_window(state.window);
  // Null while the window is unrealized, in which case no monitor below is marked current.
  GdkMonitor* current = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  std::vector<Monitor> monitors;
  for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, index);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    // Each monitor is scaled by its own factor, not the window's: an area 1920 wide at scale 2 is
    // listed as 3840 wide.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    monitors.push_back({.name = model != nullptr ? std::optional<std::string>(model) : std::nullopt,
                        .x = area.x * scale,
                        .y = area.y * scale,
                        .width = area.width * scale,
                        .height = area.height * scale,
                        .scale_factor = static_cast<double>(scale),
                        .primary = gdk_monitor_is_primary(monitor) != FALSE,
                        .current = monitor == current});
  }
  return monitors;
}

Outcome begin_drag(ShellState& state) {
  if (!state.press_valid) return std::unexpected(std::string(messages::no_press_to_drag));
  // One press serves one drag: a second call before another press is recorded gets the error
  // above.
  state.press_valid = false;
  // The window manager carries on the move from the original press, hence its root coordinates and
  // time. The null answer means the drag was requested, not that it has ended.
  gtk_window_begin_move_drag(GTK_WINDOW(state.window), GDK_BUTTON_PRIMARY,
                             static_cast<gint>(state.press_x_root),
                             static_cast<gint>(state.press_y_root), state.press_time);
  return json(nullptr);
}

// Holds nothing but a reference to the state, so it is cheap to make for each message but must not
// outlive that state.
class GtkWindowOperations final : public WindowOperations {
 public:
  explicit GtkWindowOperations(ShellState& state) : state_(state) {}

  // The members that act on the window pass it to GTK unchecked, so they count on this being true.
  bool window_open() const override { return state_.window != nullptr; }
  // The window showed when it was made; the page has started, so the
  // start's bound has nothing left to end.
  void page_started() override { state_.start_timer.reset(); }
  void open_dialog(const DialogRequest& request, Reply reply) override {
    show_folder_dialog(state_, request, std::move(reply));
  }
  void emit_to_page(std::string_view event, const json& payload) override {
    run_page_script(state_, event_script(event, payload));
  }
  void minimize() override { gtk_window_iconify(GTK_WINDOW(state_.window)); }
  // delete-event, destroy, end of the loop.
  void close() override { gtk_window_close(GTK_WINDOW(state_.window)); }
  Outcome start_dragging() override { return begin_drag(state_); }
  WindowState state() override { return window_state(state_); }
  WindowSize size() override { return window_size(state_); }
  WindowPosition position() override { return window_position(state_); }
  std::string title() override {
    const gchar* title = gtk_window_get_title(GTK_WINDOW(state_.window));
    // A window without a title gives null, from which a std::string must not be built.
    return title != nullptr ? title : "";
  }
  bool dark_theme() override { return prefers_dark_theme(); }
  std::vector<Monitor> monitors() override { return window_monitors(state_); }
  std::string shell_version() override {
    // Asks the library loaded at run time, which may be newer than the headers this was built
    // with.
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
  }

 private:
  ShellState& state_;
};

}  // namespace

void handle_page_message(ShellState& state, std::string_view message, std::string_view document_uri,
                         const RepliesFor& replies_for) {
  // Lives for this call only. A folder dialog may answer later, which works because its record
  // owns the reply and keeps no pointer to this object.
  GtkWindowOperations window(state);
  shell::handle_page_message(message, document_uri, state.settings.commands, window, *state.context,
                             state.start, replies_for);
}

}  // namespace quellmar::shell::webkitgtk
