#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "shell_api.h"

namespace corvane {

// The one command handler: finds the command by its exact name, decodes its
// arguments in order and runs its body. Rejections carry a JSON string.
CommandAnswer dispatch_command(std::string_view name, const nlohmann::json& args, AppHandle& app);

}  // namespace corvane
