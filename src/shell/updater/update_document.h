#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "semver.h"

namespace corvane::updater {

struct PlatformPackage {
  std::string url;
  std::string signature;  // base64 of a minisign signature text
};

// The update document that the release server publishes.
struct UpdateDocument {
  std::string version;  // as written in the document
  SemVer parsed_version;
  std::string notes;
  std::string pub_date;
  std::map<std::string, PlatformPackage> platforms;
};

// Parses the document's text; nothing when it is not valid JSON, a key has the
// wrong type, "version" is not a semantic version, or "platforms" is missing.
std::optional<UpdateDocument> parse_update_document(std::string_view text);

// True when the document offers a version above `current`.
bool offers_newer(const UpdateDocument& doc, const SemVer& current);

}  // namespace corvane::updater
