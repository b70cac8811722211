/*
 * Turns the release server's JSON text into an UpdateDocument and compares its version with the
 * running one. Any malformed member rejects the whole document. Parsing never throws: a syntax
 * error yields a discarded value, and that value fails the object test below.
 */
#include "update_document.h"

#include <nlohmann/json.hpp>

namespace corvane::updater {
namespace {

// Reads an optional string member; false when it is present with another type.
bool read_optional_string(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  // An absent or null member leaves `out` as it was, so notes and pub_date stay empty strings in a
  // fresh document.
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::optional<UpdateDocument> parse_update_document(std::string_view text) {
  nlohmann::json root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return std::nullopt;

  UpdateDocument doc;
  auto version = root.find("version");
  if (version == root.end() || !version->is_string()) return std::nullopt;
  doc.version = version->get<std::string>();
  // "version" must be a string and also parse as a semantic version. The raw text is kept next to
  // the parsed form.
  auto parsed = SemVer::parse(doc.version);
  if (!parsed) return std::nullopt;
  doc.parsed_version = std::move(*parsed);

  if (!read_optional_string(root, "notes", doc.notes)) return std::nullopt;
  if (!read_optional_string(root, "pub_date", doc.pub_date)) return std::nullopt;

  auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object()) return std::nullopt;
  // One bad platform entry rejects the whole document rather than being skipped. An empty
  // "platforms" object passes and gives a map with no packages. Extra keys inside an entry are
  // ignored.
  for (const auto& [name, entry] : platforms->items()) {
    if (!entry.is_object()) return std::nullopt;
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string() || signature == entry.end() ||
        !signature->is_string()) {
      return std::nullopt;
    }
    doc.platforms.emplace(name,
                          PlatformPackage{url->get<std::string>(), signature->get<std::string>()});
  }
  return doc;
}

bool offers_newer(const UpdateDocument& doc, const SemVer& current) {
  // The test is strict, so a server offering exactly the running version counts as nothing newer.
  return doc.parsed_version > current;
}

}  // namespace corvane::updater
