#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "expected.h"
#include "record.h"
#include "shell_api.h"
#include "state.h"

namespace corvane {

// The bodies of the commands the pages call. Two of them also serve the setup
// hook and the telemetry task directly.

// All records from the record file; after a failed load, the line "Failed to
// retrieve records" and an empty list.
std::vector<Record> get_records(AppHandle& app);

DbResult<void> add_record(AppHandle& app, std::string_view track, std::string_view car,
                          int32_t target_time, int32_t best_time);

DbResult<void> update_record(AppHandle& app, std::string_view track, std::string_view car,
                             int32_t target_time, int32_t best_time);

// The telemetry task's store of a new best: the best time alone, in one statement, so that a
// target the user saved since the list was loaded stays as stored.
DbResult<void> store_best_time(AppHandle& app, std::string_view track, std::string_view car,
                               int32_t best_time);

// Reloads the shared record list; fails only when its lock is poisoned.
Expected<void, std::string> new_data(AppHandle& app, AppState& state);

// Lets the overlay window take the mouse (true) or pass it through (false),
// then tells the overlay page.
Expected<void, std::string> edit_mode(AppHandle& app, bool value);

}  // namespace corvane
