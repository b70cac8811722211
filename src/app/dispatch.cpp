/*
 * Routes one command call by its name to a command body and shapes the answer as JSON.
 * "get_records" needs no arguments and replies with an array of record values. "add_record" and
 * "update_record" share one decoder for four arguments, "new_data" needs the managed AppState, and
 * "edit_mode" decodes one boolean. Each argument reader finds its key, then checks the JSON kind
 * and, for integers, the signed 32-bit range. Decoding stops at the first bad argument, and every
 * rejection is a JSON string that names the key and the command. Successful writes reply with JSON
 * null.
 */
#include "dispatch.h"

#include <cstdint>
#include <limits>
#include <string>

#include "commands.h"
#include "record.h"
#include "state.h"

namespace corvane {

namespace {

using nlohmann::json;

// A decoded argument, or the JSON rejection already built for it.
template <class T>
using Arg = Expected<T, json>;

// Describes an offending value for a rejection text: its kind and, for scalars, its JSON text, so
// 3.5 gives "floating point `3.5`" and 7 gives "integer `7`".
std::string shown(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // The string is dumped with its quotes and escapes, non-ASCII kept as it is, and invalid
      // UTF-8 bytes replaced instead of making the dump throw.
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// For example, key "car" of "add_record" with reason R gives "invalid args `car` for command
// `add_record`: R".
json argument_error(std::string_view command, std::string_view key, const std::string& reason) {
  return json("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
              "`: " + reason);
}

// The value under `key`, or the rejection for a missing key.
Arg<const json*> find(std::string_view command, const json& args, std::string_view key) {
  // Arguments that are not an object are treated like an object that lacks the key.
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  // The reason repeats the command and the key, so the whole text reads "invalid args `k` for
  // command `c`: command c missing required key k".
  return unexpected(argument_error(
      command, key,
      "command " + std::string(command) + " missing required key " + std::string(key)));
}

Arg<std::string> string_arg(std::string_view command, const json& args, std::string_view key) {
  auto value = find(command, args, key);
  if (!value) return unexpected(value.error());
  if (!(*value)->is_string()) {
    return unexpected(
        argument_error(command, key, "invalid type: " + shown(**value) + ", expected a string"));
  }
  return (*value)->get<std::string>();
}

// A JSON number without fraction or exponent in the signed 32-bit range; the
// parser keeps any number written with "." or "e" as floating point.
Arg<int32_t> int_arg(std::string_view command, const json& args, std::string_view key) {
  auto value = find(command, args, key);
  if (!value) return unexpected(value.error());
  const json& v = **value;
  // The bounds are widened to 64 bits so that comparing them with the stored integer cannot
  // overflow.
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  // A non-negative integer may be stored as unsigned, so only the upper bound applies; 3000000000
  // is above 2147483647 and falls through to "invalid value".
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() <= static_cast<uint64_t>(hi))
      return static_cast<int32_t>(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    if (n >= lo && n <= hi) return static_cast<int32_t>(n);
  } else {
    return unexpected(argument_error(command, key, "invalid type: " + shown(v) + ", expected i32"));
  }
  // Only an integer out of the 32-bit range reaches this line.
  return unexpected(argument_error(command, key, "invalid value: " + shown(v) + ", expected i32"));
}

Arg<bool> bool_arg(std::string_view command, const json& args, std::string_view key) {
  auto value = find(command, args, key);
  if (!value) return unexpected(value.error());
  if (!(*value)->is_boolean()) {
    return unexpected(
        argument_error(command, key, "invalid type: " + shown(**value) + ", expected a boolean"));
  }
  return (*value)->get<bool>();
}

// Decodes track, car, targetTime and bestTime in that order and returns the first failure
// unchanged. Only "add_record" adds; the other name that reaches here updates. A failed write
// becomes a JSON string of its message.
CommandAnswer write_times(std::string_view name, const json& args, AppHandle& app) {
  auto track = string_arg(name, args, "track");
  if (!track) return unexpected(track.error());
  auto car = string_arg(name, args, "car");
  if (!car) return unexpected(car.error());
  auto target_time = int_arg(name, args, "targetTime");
  if (!target_time) return unexpected(target_time.error());
  auto best_time = int_arg(name, args, "bestTime");
  if (!best_time) return unexpected(best_time.error());
  auto written = name == "add_record" ? add_record(app, *track, *car, *target_time, *best_time)
                                      : update_record(app, *track, *car, *target_time, *best_time);
  if (!written) return unexpected(json(written.error().message));
  return json(nullptr);
}

}  // namespace

CommandAnswer dispatch_command(std::string_view name, const json& args, AppHandle& app) {
  if (name == "get_records") {
    json reply = json::array();
    for (const Record& record : get_records(app))
      reply.push_back(record_to_value(record));
    return reply;
  }
  if (name == "add_record" || name == "update_record") return write_times(name, args, app);
  if (name == "new_data") {
    // A missing AppState is fatal and throws, instead of being a rejection.
    AppState* state = app.state().try_get<AppState>();
    if (state == nullptr) fatal("state() called before manage() for AppState");
    if (auto done = new_data(app, *state); !done) return unexpected(json(done.error()));
    return json(nullptr);
  }
  if (name == "edit_mode") {
    auto value = bool_arg(name, args, "value");
    if (!value) return unexpected(value.error());
    if (auto done = edit_mode(app, *value); !done) return unexpected(json(done.error()));
    return json(nullptr);
  }
  // Any other name, compared exactly, is answered with this rejection.
  return unexpected(json("command " + std::string(name) + " not found"));
}

}  // namespace corvane
