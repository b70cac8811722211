#include "links.h"

#include <string>

#include "panic.h"

namespace corvane::shell {

namespace {

// ECMAScript's \w is the ASCII word class, and ^ anchors at the start only.
std::regex compile(std::string_view pattern) {
  try {
    return std::regex(pattern.begin(), pattern.end(), std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    fatal("called `Result::unwrap()` on an `Err` value: invalid link-opening pattern " +
          std::string(pattern) + ": " + e.what());
  }
}

}  // namespace

LinkPattern::LinkPattern(std::string_view pattern) : regex_(compile(pattern)) {}

bool LinkPattern::allows(std::string_view link) const {
  return std::regex_search(link.begin(), link.end(), regex_);
}

}  // namespace corvane::shell
