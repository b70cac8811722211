// The running version as the build gives it, and versions on either side of it, so that the
// tests follow a change of the project's version.
#pragma once

#include <string>

#include "corvane_version.h"

namespace corvane::updater::testing {

inline std::string version(int major, int minor, int patch) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

inline const std::string kRunning = CORVANE_VERSION_TEXT;
inline const std::string kNextMajor = version(CORVANE_VERSION_MAJOR + 1, 0, 0);
inline const std::string kNextMinor = version(CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR + 1, 0);
inline const std::string kNextPatch =
    version(CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR, CORVANE_VERSION_PATCH + 1);
// Just below the running version (a version 0.0.0 has nothing below it).
inline const std::string kOlder = CORVANE_VERSION_PATCH > 0
                                      ? version(CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR,
                                                CORVANE_VERSION_PATCH - 1)
                                  : CORVANE_VERSION_MINOR > 0
                                      ? version(CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR - 1,
                                                99)
                                      : version(CORVANE_VERSION_MAJOR - 1, 99, 99);

}  // namespace corvane::updater::testing
