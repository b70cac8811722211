/*
 * Tests parse_update_document and offers_newer on raw JSON text. A document must have a
 * semantic-version string and a platforms object whose entries each have string url and signature.
 * Notes and pub_date are optional strings that default to empty. The version cases come from
 * build_versions.h, so they follow any change of the running version.
 */
#include "update_document.h"

#include <gtest/gtest.h>

#include "build_versions.h"
#include "settings.h"

namespace corvane::updater {
namespace {

// A fragment without braces, spliced into whole documents by the tests.
const std::string kPlatforms =
    R"("platforms": {"linux-x86_64": {"url": "https://example.test/Corvane.AppImage",
    "signature": "c2ln"}, "windows-x86_64": {"url": "https://example.test/Corvane.msi",
    "signature": "c2lnMg=="}})";

std::string doc_with_version(const std::string& version) {
  return R"({"version": ")" + version + R"(", "notes": "Faster overlay", "pub_date":
    "2024-03-01T12:00:00Z", )" +
         kPlatforms + "}";
}

TEST(UpdateDocument, ReadsEveryKey) {
  auto doc = parse_update_document(doc_with_version("1.2.3"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->version, "1.2.3");
  EXPECT_EQ(doc->notes, "Faster overlay");
  EXPECT_EQ(doc->pub_date, "2024-03-01T12:00:00Z");
  ASSERT_EQ(doc->platforms.size(), 2u);
  EXPECT_EQ(doc->platforms.at("linux-x86_64").url, "https://example.test/Corvane.AppImage");
  EXPECT_EQ(doc->platforms.at("linux-x86_64").signature, "c2ln");
  EXPECT_EQ(doc->platforms.at("windows-x86_64").signature, "c2lnMg==");
}

TEST(UpdateDocument, NotesAndDateMayBeAbsent) {
  auto doc = parse_update_document(R"({"version": "1.0.0", )" + kPlatforms + "}");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->notes, "");
  EXPECT_EQ(doc->pub_date, "");
}

struct OfferCase {
  std::string version;
  bool newer;
};

TEST(UpdateDocument, OffersOnlyNewerThanRunningVersion) {
  auto current = SemVer::parse(kCurrentVersion);
  ASSERT_TRUE(current);
  using namespace testing;
  // A pre-release of the next minor counts as newer, but a pre-release of the running version
  // ranks below it. Build metadata such as +rebuild leaves the version equal, so it is not
  // offered.
  for (const auto& c :
       {OfferCase{kNextMajor, true}, OfferCase{kNextMinor, true}, OfferCase{kNextPatch, true},
        OfferCase{kNextMinor + "-beta.1", true}, OfferCase{kRunning, false},
        OfferCase{kRunning + "+rebuild", false}, OfferCase{kRunning + "-rc.2", false},
        OfferCase{kOlder, false}, OfferCase{"0.0.0", false}}) {
    auto doc = parse_update_document(doc_with_version(c.version));
    ASSERT_TRUE(doc) << c.version;
    EXPECT_EQ(offers_newer(*doc, *current), c.newer) << c.version;
  }
}

// Each text fails for a single reason; for example, "1.0" lacks a patch number and "v1.0.0" has a
// prefix.
TEST(UpdateDocument, RejectsMalformed) {
  const std::string malformed[] = {
      "",
      "not json",
      "[]",
      R"("1.0.0")",
      R"({"version": "1.0.0", )" + kPlatforms,  // cut short
      "{" + kPlatforms + "}",                   // no version
      R"({"version": 100, )" + kPlatforms + "}",
      R"({"version": "1.0", )" + kPlatforms + "}",
      R"({"version": "v1.0.0", )" + kPlatforms + "}",
      R"({"version": "1.0.0", "notes": ["a"], )" + kPlatforms + "}",
      R"({"version": "1.0.0", "pub_date": 5, )" + kPlatforms + "}",
      R"({"version": "1.0.0"})",
      R"({"version": "1.0.0", "platforms": []})",
      R"({"version": "1.0.0", "platforms": {"linux-x86_64": "https://x"}})",
      R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://x"}}})",
      R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "c2ln"}}})",
      R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": 1, "signature": "c2ln"}}})",
  };
  for (const auto& text : malformed) {
    EXPECT_FALSE(parse_update_document(text)) << text;
  }
}

}  // namespace
}  // namespace corvane::updater
