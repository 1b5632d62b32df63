// The demo launcher: what the demo release installs as
// quellmar-launcher.exe on Linux. A small GTK window that says it is the
// Quellmar launcher in a demonstration and shows the folder it runs from, so
// a person walking the installer can see the launch worked. Depends on GTK 3.
#include <gtk/gtk.h>

#include <string>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quellmar (demonstração)");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 200);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gchar* folder = g_get_current_dir();
  const std::string text =
      "Este é o launcher da Quellmar, em uma demonstração.\n\nPasta: " + std::string(folder);
  g_free(folder);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(window), 24);
  gtk_container_add(GTK_CONTAINER(window), label);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
