#include "gtk_dialog.h"

#include "app/c_ptr.h"

namespace corvane::updater {
namespace {

using DialogPtr = CPtr<GtkWidget, gtk_widget_destroy>;

DialogPtr make_dialog(GtkWindow* parent, GtkMessageType type, GtkButtonsType buttons,
                      const std::string& text) {
  // "%s" keeps the release notes from being read as a format string.
  GtkWidget* w = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      buttons, "%s", text.c_str());
  return DialogPtr(w);
}

}  // namespace

GtkUpdateDialog::GtkUpdateDialog(GtkWindow* parent) : parent_(parent) {}

bool GtkUpdateDialog::ask_yes_no(const std::string& title, const std::string& text) {
  auto dialog = make_dialog(parent_, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, text);
  gtk_window_set_title(GTK_WINDOW(dialog.get()), title.c_str());
  // A nested loop: the windows and the pages keep running while it is open.
  return gtk_dialog_run(GTK_DIALOG(dialog.get())) == GTK_RESPONSE_YES;
}

void GtkUpdateDialog::show_message(const std::string& text) {
  auto dialog = make_dialog(parent_, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, text);
  gtk_window_set_title(GTK_WINDOW(dialog.get()), kProductName);
  gtk_dialog_run(GTK_DIALOG(dialog.get()));
}

}  // namespace corvane::updater
