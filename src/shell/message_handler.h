#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "shell_api.h"

namespace corvane::shell {

using CallRoute = std::function<CommandAnswer(const nlohmann::json& call)>;

// Answers one message of the bridge: the call goes through `route`, and the
// page's promise gets {ok: true, value} or {ok: false, error}.
void answer_message(JSCValue* message, WebKitScriptMessageReply* reply, const CallRoute& route);

}  // namespace corvane::shell
