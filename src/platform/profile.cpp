#include "profile.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "utf8.h"

namespace corvane::platform {

namespace {

std::optional<std::string> home_from_passwd() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

ProfileFolder profile_folder() {
  // Read HOME every time rather than through a cached lookup: the record file's
  // path is derived afresh on each use.
  std::optional<std::string> home;
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
    home = std::string(env);
  } else {
    home = home_from_passwd();
  }
  if (!home) {
    return {std::nullopt, ProfileError::NotFound};
  }
  if (!is_valid_utf8(*home)) {
    return {std::nullopt, ProfileError::NotUtf8};
  }
  return {std::move(home), ProfileError::NotFound};
}

}  // namespace corvane::platform
