#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "settings.h"

namespace corvane::updater {

// The updater's dialog. The check calls it only through PostToMain, so an
// implementation may use the toolkit directly.
class UpdateDialog {
 public:
  virtual ~UpdateDialog() = default;
  // True when the user answers yes.
  virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
  virtual void show_message(const std::string& text) = 0;
};

// Runs a task on the main thread, later, in the order posted.
using PostToMain = std::function<void(std::function<void()>)>;

struct DialogText {
  std::string title;
  std::string text;
};

// The question put to the user when `offered` is available.
DialogText update_dialog_text(const std::string& offered, const std::string& current,
                              const std::string& notes);

// What the shell leaves at its defaults; tests change them.
struct CheckOptions {
  std::string current_version = kCurrentVersion;
  std::string platform = current_platform();
  std::chrono::seconds connect_timeout{10};
  std::chrono::seconds document_timeout{30};
  std::chrono::seconds package_timeout{900};
  // A CA bundle trusted instead of the system's. For tests only.
  std::string ca_file;
  // The file that an AppImage update replaces; empty means the running AppImage.
  std::filesystem::path install_target;
};

enum class CheckOutcome {
  not_run,       // not configured, or nowhere to install
  check_failed,  // no server answered with a valid document
  up_to_date,    // nothing newer offered
  no_package,    // newer, but nothing for this platform
  declined,      // the user said no
  download_failed,
  verification_failed,  // refused: bad or foreign signature
  install_failed,
  installed,
};

// One whole check on the calling thread; the dialog runs through `post`.
CheckOutcome run_update_check(const UpdaterSettings& settings, const CheckOptions& options,
                              std::shared_ptr<UpdateDialog> dialog, const PostToMain& post);

// Runs one check on a detached thread and returns at once. The shell calls it
// after its setup hook and again on each update request.
void start_update_check(UpdaterSettings settings, CheckOptions options,
                        std::shared_ptr<UpdateDialog> dialog, PostToMain post);

}  // namespace corvane::updater
