#include "message_handler.h"

#include <string>

#include "gobject_ptr.h"

namespace corvane::shell {

void answer_message(JSCValue* message, WebKitScriptMessageReply* reply, const CallRoute& route) {
  GCharPtr text(jsc_value_to_json(message, 0));
  nlohmann::json parsed =
      text ? nlohmann::json::parse(text.get(), nullptr, false) : nlohmann::json();
  CommandAnswer answer = route(parsed);
  nlohmann::json envelope = answer ? nlohmann::json{{"ok", true}, {"value", *answer}}
                                   : nlohmann::json{{"ok", false}, {"error", answer.error()}};
  std::string json = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // As text: a page object made from the value would not keep its members' order.
  GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), json.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace corvane::shell
