/*
 * Builds the record file's path from the profile folder; a missing or non-UTF-8 folder is fatal,
 * each with its own message.
 */
#include "record_path.h"

#include "panic.h"
#include "platform/profile.h"

namespace corvane {

std::string database_path() {
  auto profile = platform::profile_folder();
  if (!profile.path) {
    fatal(profile.error == platform::ProfileError::NotUtf8
              ? "Profile folder path is not valid UTF-8"
              : "Failed to find the profile folder");
  }
  return *profile.path + std::string(kRecordFileSuffix);
}

}  // namespace corvane
