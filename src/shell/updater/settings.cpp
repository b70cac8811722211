#include "settings.h"

namespace corvane::updater {

const char* const kCurrentVersion = CORVANE_VERSION;

std::string endpoint_for_host(const std::string& host) {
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
#if defined(_WIN32)
  std::string os = "windows";
#elif defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return os + "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return os + "-aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return os + "-i686";
#elif defined(__arm__)
  return os + "-armv7";
#else
  return os + "-unknown";
#endif
}

}  // namespace corvane::updater
