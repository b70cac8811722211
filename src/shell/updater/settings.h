#pragma once

#include <string>
#include <vector>

namespace corvane::updater {

// How a Windows installer is run.
enum class WindowsInstallMode {
  passive,  // only a progress bar, no questions
};

// The updater's compiled-in settings.
struct UpdaterSettings {
  bool active = false;
  bool dialog = false;
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a two-line minisign public-key text
  WindowsInstallMode windows_install_mode = WindowsInstallMode::passive;

  // An update that cannot be verified is never offered, so without a server or
  // a key there is nothing to check.
  bool can_check() const { return active && dialog && !endpoints.empty() && !pubkey.empty(); }
};

inline constexpr const char* kProductName = "Corvane";
extern const char* const kCurrentVersion;

// The endpoint for a release-server host; empty when no host is given.
std::string endpoint_for_host(const std::string& host);

// The settings as the build configured them.
UpdaterSettings compiled_updater_settings();

// The key of this build's platform in the update document, such as "linux-x86_64".
std::string current_platform();

}  // namespace corvane::updater
