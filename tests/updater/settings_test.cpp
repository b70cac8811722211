// The updater's settings as the build compiled them, against the host and key it was
// configured with. Built twice: with this build's own configuration, and with a release
// server, which a build without one would never reach.
#include "settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::updater {
namespace {

TEST(Settings, EndpointIsHttpsOnTheConfiguredHost) {
  EXPECT_EQ(endpoint_for_host("releases.example.test"),
            "https://releases.example.test/corvane/update.json");
  EXPECT_EQ(endpoint_for_host(""), "");
  UpdaterSettings s = compiled_updater_settings();
  EXPECT_TRUE(s.active);
  EXPECT_TRUE(s.dialog);
  EXPECT_EQ(s.windows_install_mode, WindowsInstallMode::passive);
  const std::string host = CONFIGURED_UPDATE_HOST;
  std::vector<std::string> expected;
  if (!host.empty()) expected.push_back("https://" + host + "/corvane/update.json");
  EXPECT_EQ(s.endpoints, expected);
  EXPECT_EQ(s.pubkey, CONFIGURED_UPDATE_PUBKEY);
}

}  // namespace
}  // namespace corvane::updater
