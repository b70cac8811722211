#include "telemetry.h"

#include <thread>

#include "commands.h"
#include "panic.h"
#include "platform/lowercase.h"

namespace corvane {

namespace {

constexpr std::string_view kOverlay = "overlay";

char ascii_lower(unsigned char c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

// Record texts and decoded page texts are valid UTF-8; a text that is not matches nothing, as
// the one lower-casing that the program has refuses it.
std::optional<std::string> unicode_lower(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return platform::lower_case(text);
  }
  std::string lower(text);
  for (char& c : lower)
    c = ascii_lower(static_cast<unsigned char>(c));
  return lower;
}

// Whether `stored`, lower-cased, equals the already lower-cased `wanted`. ASCII letters map to
// ASCII letters whatever surrounds them, so an ASCII stored text needs no allocation: this keeps
// a scan of a full record list within a few microseconds.
[[gnu::noinline]] bool unicode_lower_equals(std::string_view stored, std::string_view wanted) {
  return unicode_lower(stored) == wanted;
}

inline bool lower_equals(std::string_view stored, std::string_view wanted) {
  for (size_t i = 0; i < stored.size(); ++i) {
    auto c = static_cast<unsigned char>(stored[i]);
    if (c >= 0x80) return unicode_lower_equals(stored, wanted);
    if (i >= wanted.size() || ascii_lower(c) != wanted[i]) return false;
  }
  return stored.size() == wanted.size();
}

bool differs_for_overlay(const Record& sent, const Record& found) {
  return sent.id != found.id || sent.best_time != found.best_time ||
         sent.target_time != found.target_time;
}

void send_to_overlay(AppHandle& app, std::string_view event, std::string payload) {
  if (auto sent = app.emit_to(kOverlay, event, std::move(payload)); !sent) {
    fatal("Failed to send " + std::string(event) + " to the overlay: " + sent.error().message);
  }
}

void send_to_all(AppHandle& app, std::string_view event, std::string payload) {
  if (auto sent = app.emit_all(event, std::move(payload)); !sent) {
    fatal("Failed to send " + std::string(event) + " to every window: " + sent.error().message);
  }
}

std::string record_payload(const Record& record) {
  std::string out;
  serialize_record_json(record, out);
  return out;
}

int32_t wrapping_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

std::optional<StaticPage> SimPageReader::read_static() {
  return read_static_page(static_name_);
}

std::optional<GraphicsPage> SimPageReader::read_graphics() {
  return read_graphics_page(graphics_name_);
}

std::optional<Record> find_record(const std::vector<Record>& records, std::string_view track,
                                  std::string_view car) {
  // Lower-casing is a pure function, so the wanted texts are lowered once, not per record.
  const std::optional<std::string> track_lower = unicode_lower(track);
  if (!track_lower) return std::nullopt;
  // Lowered on the first matching track: absent until then, then the lowered text or, for a
  // text that is not UTF-8, absent inside.
  std::optional<std::optional<std::string>> car_lower;
  for (const Record& record : records) {
    if (!lower_equals(record.track, *track_lower)) continue;
    if (!car_lower) car_lower = unicode_lower(car);
    if (*car_lower && lower_equals(record.car, **car_lower)) return record;
  }
  return std::nullopt;
}

bool is_new_best(int32_t stored, int32_t reported) {
  // No lap takes 0 ms or less: such a report never overwrites a stored best.
  if (reported <= 0) return false;
  if (stored > reported) return true;
  return stored == 0 && reported < 2'047'377'947;
}

std::string serialize_graphic(const Graphic& graphic) {
  return graphic.is_valid_lap ? R"({"is_valid_lap":true})" : R"({"is_valid_lap":false})";
}

std::chrono::milliseconds telemetry_cycle(TelemetryState& state, PageReader& reader) {
  if (state.app == nullptr || state.records == nullptr) {
    fatal("Telemetry started without its state");
  }
  AppHandle& app = *state.app;

  // Held for the whole of the cycle's work, released on every way out of this function and so
  // never during the pause.
  auto records = state.records->lock();
  if (!records) fatal("The record list lock is poisoned");

  // A failed static page ends the cycle with nothing sent and nothing remembered.
  std::optional<StaticPage> page = reader.read_static();
  if (!page) return kRetryPause;
  const std::string track = decode_sim_string(page->track());
  const std::string car = decode_sim_string(page->carModel());

  const std::optional<Record> found = find_record(**records, track, car);

  // The goal record. This runs on the status of an earlier cycle, so the record follows one
  // cycle after going live; while not live the empty record goes out in every cycle.
  if (!found) {
    if (state.last_record) {
      send_to_overlay(app, "goal_data", record_payload(empty_record()));
      state.last_record.reset();
    }
  } else if (state.last_status != kLiveStatus) {
    send_to_overlay(app, "goal_data", record_payload(empty_record()));
    state.last_record.reset();
  } else if (!state.last_record || differs_for_overlay(*state.last_record, *found)) {
    send_to_overlay(app, "goal_data", record_payload(*found));
    state.last_record = *found;
  }

  // The goal found now serves the rest of the cycle, also after a new best has been stored.
  // (A plain pair rather than an optional: GCC 12 misreads the optional's state at -O3.)
  const bool has_goal = found && found->goal_time;
  const int32_t goal = has_goal ? *found->goal_time : 0;

  const std::optional<GraphicsPage> graphics = reader.read_graphics();
  if (!graphics) {
    if (state.last_status != 0) send_to_overlay(app, "status", "0");
    state.last_status = 0;
    return kCyclePause;
  }
  if (state.last_status != graphics->status) {
    send_to_overlay(app, "status", std::to_string(graphics->status));
  }
  state.last_status = graphics->status;

  const bool valid = graphics->isValidLap != 0;
  if (state.last_is_valid_lap != valid) {
    send_to_overlay(app, "graphic", serialize_graphic(Graphic{valid}));
  }
  state.last_is_valid_lap = valid;

  // Without a new packet there is neither a best update nor a difference.
  if (graphics->packetId == state.last_packet_id) return kCyclePause;
  if (!has_goal) {
    state.last_packet_id = graphics->packetId;
    return kCyclePause;
  }

  // The update matches track and car exactly, so it gets them as stored, not as the page has
  // them. It writes the best alone: the target in the list may be older than the one stored.
  if (found->best_time && is_new_best(*found->best_time, graphics->iBestTime)) {
    if (auto updated = store_best_time(app, found->track, found->car, graphics->iBestTime);
        !updated) {
      fatal("Failed to store the new best lap: " + updated.error().describe());
    }
    **records = get_records(app);
    send_to_all(app, "new_data", std::to_string(graphics->iBestTime));
  }

  const int32_t diff = wrapping_sub(graphics->iEstimatedLapTime, goal);
  if (state.last_goal_diff != diff) send_to_overlay(app, "goal_diff", std::to_string(diff));
  state.last_goal_diff = diff;

  state.last_packet_id = graphics->packetId;
  return kCyclePause;
}

void run_telemetry(TelemetryState& state, PageReader& reader,
                   const std::function<void(std::chrono::milliseconds)>& pause) {
  try {
    for (;;) {
      pause(telemetry_cycle(state, reader));
    }
  } catch (const FatalError&) {
    // The panic hook has written its line; returning ends this task alone.
  }
}

void telemetry_loop(TelemetryState state) {
  SimPageReader reader;
  run_telemetry(state, reader,
                [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

}  // namespace corvane
