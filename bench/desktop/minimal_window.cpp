// The anchor of the first-paint benchmark: the least a WebKitGTK program does to show a page. One
// GTK window with one web view, of the main window's size, loading a small page on the main
// page's ground with a line of text from memory; nothing else. Linked directly, as a plain
// WebKitGTK program is.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "app/config/page_grounds.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1480, 940);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  char page[200];
  std::snprintf(page, sizeof page,
                "<!doctype html><html><body style=\"margin:0;background:#%06x;color:#d8dbe2;font:17px sans-serif\">"
                "<p style=\"margin:18px\">Seekwell</p></body></html>",
                static_cast<unsigned>(config::kMainPageGround));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
