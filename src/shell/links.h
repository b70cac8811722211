#pragma once

#include <regex>
#include <string_view>

namespace corvane::shell {

// The links that the pages may hand to the system's default handler.
inline constexpr std::string_view kLinkPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// A link-opening pattern, compiled once at start.
class LinkPattern {
 public:
  // A pattern that does not compile is a fatal error.
  explicit LinkPattern(std::string_view pattern);
  bool allows(std::string_view link) const;

 private:
  std::regex regex_;
};

}  // namespace corvane::shell
