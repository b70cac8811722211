#pragma once

#include <gtk/gtk.h>

#include "update_check.h"

namespace corvane::updater {

// The updater's dialog as GTK message dialogs. Its calls come through
// post_to_gtk_main, so they run on the main thread.
class GtkUpdateDialog : public UpdateDialog {
 public:
  // `parent` may be null (free-standing dialogs); otherwise it must outlive this
  // object, as the window `main` does: closing it ends the process.
  explicit GtkUpdateDialog(GtkWindow* parent = nullptr);
  GtkUpdateDialog(const GtkUpdateDialog&) = delete;
  GtkUpdateDialog& operator=(const GtkUpdateDialog&) = delete;

  bool ask_yes_no(const std::string& title, const std::string& text) override;
  void show_message(const std::string& text) override;

 private:
  GtkWindow* parent_;
};

// Queues `task` on GLib's default main context (the GTK main loop); from any thread.
void post_to_gtk_main(std::function<void()> task);

}  // namespace corvane::updater
