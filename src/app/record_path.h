#pragma once

#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kRecordFileSuffix = "/.config/corvane/database.sqlite";

// The record file's path: the profile folder followed by the suffix, asked for
// afresh on every call; a fatal error when there is no usable profile folder.
std::string database_path();

}  // namespace corvane
