/*
 * Fills the updater's settings from build-time macros, forming at most one endpoint from the
 * configured host.
 */
#include "settings.h"

#include "corvane_version.h"

namespace corvane::updater {

const char* const kCurrentVersion = CORVANE_VERSION_TEXT;

std::string endpoint_for_host(const std::string& host) {
  // No host gives no endpoint, so can_check stays false and no check runs.
  if (host.empty()) return {};
  return "https://" + host + "/corvane/update.json";
}

UpdaterSettings compiled_updater_settings() {
  UpdaterSettings s;
  s.active = true;
  s.dialog = true;
  if (std::string endpoint = endpoint_for_host(CORVANE_UPDATE_HOST); !endpoint.empty()) {
    s.endpoints.push_back(std::move(endpoint));
  }
  s.pubkey = CORVANE_UPDATE_PUBKEY;
  s.windows_install_mode = WindowsInstallMode::passive;
  return s;
}

std::string current_platform() {
  return CORVANE_UPDATE_PLATFORM;
}

}  // namespace corvane::updater
