#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gtk_shell.h"
#include "links.h"

namespace corvane::shell {

// True for an address of the application's own origin.
bool is_app_address(std::string_view uri);

// Answers one call of the page at `page_uri`: a command goes to `handler`, a
// link that `links` allows to the system's handler. Main thread only.
CommandAnswer route_call(const std::string& page_uri, const nlohmann::json& message,
                         const CommandHandler& handler, const LinkPattern* links, AppHandle& app);

}  // namespace corvane::shell
