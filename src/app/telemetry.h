#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "record.h"
#include "shell_api.h"
#include "state.h"

namespace corvane {

// What the telemetry task owns for its whole life.
struct TelemetryState {
  AppHandle* app = nullptr;
  std::shared_ptr<RecordList> records;
  std::optional<int32_t> last_status;
  std::optional<int32_t> last_goal_diff;
  std::optional<Record> last_record;
  int32_t last_packet_id = 0;
  std::optional<bool> last_is_valid_lap;
};

// Follows the simulator until the process ends; a fatal error ends the task.
[[noreturn]] void telemetry_loop(TelemetryState state);

}  // namespace corvane
