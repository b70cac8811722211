#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::updater {

// A semantic version (semver 2.0). Build metadata is kept out: it plays no part
// in precedence.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release

  // Strict parse: MAJOR.MINOR.PATCH[-PRE][+BUILD], no leading zeros, no spaces.
  static std::optional<SemVer> parse(std::string_view text);
};

// Precedence as semver 2.0 defines it.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
inline bool operator==(const SemVer& a, const SemVer& b) {
  return (a <=> b) == 0;
}

}  // namespace corvane::updater
