/*
 * Builds the program's fixed configuration: product text, one main window, embedded assets, link
 * pattern and updater settings. It then checks the version and every address, and stops the
 * program through fatal when one is invalid.
 */
#include <glib.h>

#include <memory>

#include "config.h"
#include "embedded.h"
#include "gobject_ptr.h"
#include "main_thread.h"
#include "panic.h"
#include "updater/gtk_dialog.h"
#include "updater/update_check.h"

namespace corvane::shell {

// Returns only when GLib accepts the address; otherwise it stops the program through fatal, naming
// GLib's reason or, when GLib gave none, a generic one.
void parse_address(const std::string& address) {
  GError* raw_error = nullptr;
  bool valid = g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, &raw_error);
  GErrorPtr error(raw_error);
  if (!valid) {
    std::string reason = error ? error->message : "not an address";
    fatal("called `Result::unwrap()` on an `Err` value: invalid address " + address + ": " +
          reason);
  }
}

Config generated_config() {
  Config config;
  config.product_name = "Corvane";
  config.version_text = updater::kCurrentVersion;
  // The version text must parse as SemVer; the parsed value is kept beside the text.
  auto version = updater::SemVer::parse(config.version_text);
  if (!version) {
    fatal("called `Result::unwrap()` on an `Err` value: invalid version " + config.version_text);
  }
  config.version = *version;
  config.description = "Tarnel Corvane";
  config.identifier = "com.corvane";
  config.author = CORVANE_AUTHOR;

  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Tarnel Corvane";
  main.width = 800;
  main.height = 600;
  config.windows.push_back(main);

  config.icon = generated::embedded_assets_icon();
  config.assets = &generated::embedded_assets();
  config.link_pattern = std::make_shared<const LinkPattern>(kLinkPattern);
  config.updater = updater::compiled_updater_settings();
  // In the background; without a configured host and key it does nothing.
  config.start_updater = [](AppHandle&, const Config& c) {
    updater::start_update_check(c.updater, {}, std::make_shared<updater::GtkUpdateDialog>(),
                                post_to_main);
  };
  config.dev_url = "http://localhost:1420/";
  config.dist_dir = "../dist";
  // Every updater endpoint and the development address are checked while the configuration is
  // built, so a bad one stops the program at start.
  for (const std::string& endpoint : config.updater.endpoints)
    parse_address(endpoint);
  parse_address(config.dev_url);
  return config;
}

}  // namespace corvane::shell
