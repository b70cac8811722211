#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assets.h"
#include "links.h"
#include "semver.h"
#include "settings.h"
#include "shell_api.h"

namespace corvane::shell {

// One window that the shell creates by itself at start.
struct WindowConfig {
  std::string label;
  std::string page;  // an application page, such as "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;  // takes the focus when it first shows
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool file_drop = true;
};

// The compiled-in configuration; immutable once the shell owns it.
struct Config {
  std::string product_name;
  std::string version_text;
  updater::SemVer version;
  std::string description;
  std::string identifier;  // names the web views' data folder
  std::string author;
  std::vector<WindowConfig> windows;
  std::span<const unsigned char> icon;  // 32 by 32 RGBA, rows from the top
  const AssetTable* assets = nullptr;
  std::shared_ptr<const LinkPattern> link_pattern;
  updater::UpdaterSettings updater;
  // Started by the shell right after the setup hook; empty: no update check.
  std::function<void(AppHandle&, const Config&)> start_updater;
  // Build settings without effect at run time.
  std::string dev_url;
  std::string dist_dir;
};

// The program's configuration. Values parsed at start that fail are fatal.
Config generated_config();

// Parses an address of the configuration, as the start does with each of them;
// one that does not parse is a fatal error.
void parse_address(const std::string& address);

}  // namespace corvane::shell
