#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record.h"
#include "shell_api.h"
#include "sim_pages.h"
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

// The payload of the event `graphic`.
struct Graphic {
  bool is_valid_lap = false;
};

// Where a cycle gets the simulator's pages from.
class PageReader {
 public:
  virtual ~PageReader() = default;
  virtual std::optional<StaticPage> read_static() = 0;
  virtual std::optional<GraphicsPage> read_graphics() = 0;
};

// The simulator's real pages; other names serve tests and benchmarks.
class SimPageReader final : public PageReader {
 public:
  SimPageReader() : SimPageReader(std::string(kStaticPageName), std::string(kGraphicsPageName)) {}
  SimPageReader(std::string static_name, std::string graphics_name)
      : static_name_(std::move(static_name)), graphics_name_(std::move(graphics_name)) {}
  std::optional<StaticPage> read_static() override;
  std::optional<GraphicsPage> read_graphics() override;

 private:
  std::string static_name_;
  std::string graphics_name_;
};

inline constexpr std::chrono::milliseconds kCyclePause{90};
inline constexpr std::chrono::milliseconds kRetryPause{1000};  // after a failed static page

// One cycle's work, from taking the records lock to releasing it; gives the pause before the
// next cycle. A failed send, a failed update and a poisoned lock are fatal errors, and a records
// lock held at that moment is left poisoned.
std::chrono::milliseconds telemetry_cycle(TelemetryState& state, PageReader& reader);

// Cycles with the given reader and pause until a fatal error ends the task; then returns.
void run_telemetry(TelemetryState& state, PageReader& reader,
                   const std::function<void(std::chrono::milliseconds)>& pause);

// Follows the simulator's pages until the process ends. It returns only when a fatal error has
// ended the task (its "Panic: " line written); the windows go on without telemetry.
void telemetry_loop(TelemetryState state);

// The first record whose track and then car equal the wanted ones after the full default
// lower-case mapping of Unicode.
std::optional<Record> find_record(const std::vector<Record>& records, std::string_view track,
                                  std::string_view car);

// Whether a reported session best replaces the stored best; a stored 0 means no best yet.
bool is_new_best(int32_t stored, int32_t reported);

// {"is_valid_lap":true} or {"is_valid_lap":false}
std::string serialize_graphic(const Graphic& graphic);

}  // namespace corvane
