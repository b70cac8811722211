/*
 * Refuses any call whose page is not of the application's own origin, then routes it by its
 * "kind". An "invoke" passes the command name and its arguments (an empty object when none are
 * given) to the command handler. An "open" hands a URL that the link pattern allows to the
 * desktop's default handler through GIO. Every refusal is an error answer holding a JSON string.
 */
#include "command_router.h"

#include <gio/gio.h>

#include "assets.h"
#include "gobject_ptr.h"

namespace corvane::shell {

// The origin must be followed by nothing or by '/', so an address that only extends the origin's
// text with more characters is not taken as the application's.
bool is_app_address(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/';
}

CommandAnswer route_call(const std::string& page_uri, const nlohmann::json& message,
                         const CommandHandler& handler, const LinkPattern* links, AppHandle& app) {
  if (!is_app_address(page_uri)) {
    return unexpected(nlohmann::json("only the application's own pages may call the desktop side"));
  }
  if (!message.is_object() || !message.contains("kind")) {
    return unexpected(nlohmann::json("the call is not understood"));
  }
  const nlohmann::json& kind = message["kind"];
  if (kind == "invoke" && message.contains("command") && message["command"].is_string()) {
    // Static, so the reference taken below stays valid after this function returns.
    static const nlohmann::json no_arguments = nlohmann::json::object();
    auto args = message.find("args");
    const nlohmann::json& arguments = args == message.end() ? no_arguments : *args;
    if (!handler) return unexpected(nlohmann::json("no command handler is set"));
    return handler(message["command"].get_ref<const std::string&>(), arguments, app);
  }
  if (kind == "open" && message.contains("url") && message["url"].is_string()) {
    const std::string& url = message["url"].get_ref<const std::string&>();
    if (links == nullptr || !links->allows(url)) {
      return unexpected(nlohmann::json("the link does not match the link-opening pattern"));
    }
    GError* raw_error = nullptr;
    bool launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (!launched) {
      return unexpected(nlohmann::json(error ? error->message : "the link cannot be opened"));
    }
    // A null JSON value is the answer for a link that was opened.
    return nlohmann::json();
  }
  return unexpected(nlohmann::json("the call is not understood"));
}

}  // namespace corvane::shell
