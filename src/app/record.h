#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane {

// One stored target of a pair of track and car, with the three values that are
// derived from the two times on every load.
struct Record {
  int32_t id = 0;
  std::string track;
  int32_t target_time = 0;
  std::optional<int32_t> best_time;
  std::string car;
  std::optional<float> target_diff_percent;
  std::optional<float> goal_percent;
  std::optional<int32_t> goal_time;
};

// The record that tells the overlay that no record applies.
inline Record empty_record() {
  return Record{};
}

// Appends the compact JSON text form (keys in declaration order, floats as their
// shortest 32-bit decimal) to `out`.
void serialize_record_json(const Record& record, std::string& out);

// The JSON value form: keys in byte order, floats widened to 64 bits.
nlohmann::json record_to_value(const Record& record);

// JSON pieces shared by every hand-written payload.
void append_json_string(std::string_view text, std::string& out);
void append_json_float(float value, std::string& out);
void append_json_int(int64_t value, std::string& out);

}  // namespace corvane
