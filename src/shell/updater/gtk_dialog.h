#pragma once

#include <gtk/gtk.h>

#include "update_check.h"

namespace corvane::updater {

// The updater's dialog as GTK message dialogs. The check calls it through the
// shell's post_to_main, so it runs on the main thread.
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

}  // namespace corvane::updater
