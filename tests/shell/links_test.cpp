#include "links.h"

#include <gtest/gtest.h>

#include "panic.h"

namespace corvane::shell {
namespace {

TEST(LinkPattern, Table) {
  LinkPattern pattern(kLinkPattern);
  struct Case {
    const char* link;
    bool allowed;
  } cases[] = {
      {"https://www.tarnel.com/corvane/help", true},
      {"http://example.com", true},
      {"mailto:driver@example.com", true},
      {"tel:0123456789", true},
      {"https://a", false},  // ends right after the host's first word character
      {"https://ab", true},  // one word character, then one further character
      {"https://.example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/file", false},
      {" https://example.com", false},
      {"HTTPS://example.com", false},
      {"https://\xC3\xA9xample.com", false},  // \w is the ASCII word class
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pattern.allows(c.link), c.allowed) << c.link;
}

TEST(LinkPattern, APatternThatDoesNotCompileIsFatal) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(LinkPattern("^((mailto:\\w+)"), FatalError);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Panic: ", 0), 0u);
}

}  // namespace
}  // namespace corvane::shell
