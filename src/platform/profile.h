#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

// Why the profile folder could not be given.
enum class ProfileError { NotFound, NotUtf8 };

struct ProfileFolder {
  std::optional<std::string> path;  // UTF-8, present on success
  ProfileError error = ProfileError::NotFound;
};

// The user's profile folder, asked for afresh on every call. On Linux this is
// HOME (or the password database when HOME is unset), as a UTF-8 text.
ProfileFolder profile_folder();

}  // namespace corvane::platform
