/*
 * Implements the page commands on top of the database layer; each record operation runs its
 * database call through with_connection. A failed load is reported as a printed line and an empty
 * list. new_data swaps a fresh list into the shared state under its lock, and edit_mode changes
 * the overlay window's cursor handling before notifying the page.
 */
#include "commands.h"

#include "platform/console.h"

namespace corvane {

std::vector<Record> get_records(AppHandle& app) {
  auto loaded = with_connection(app, [](Connection& c) { return load_records(c); });
  if (!loaded) {
    platform::print_line("Failed to retrieve records");
    return {};
  }
  return std::move(loaded).value();
}

DbResult<void> add_record(AppHandle& app, std::string_view track, std::string_view car,
                          int32_t target_time, int32_t best_time) {
  return with_connection(
      app, [&](Connection& c) { return insert_record(track, car, target_time, best_time, c); });
}

DbResult<void> update_record(AppHandle& app, std::string_view track, std::string_view car,
                             int32_t target_time, int32_t best_time) {
  return with_connection(app, [&](Connection& c) {
    return update_record_times(track, car, target_time, best_time, c);
  });
}

DbResult<void> store_best_time(AppHandle& app, std::string_view track, std::string_view car,
                               int32_t best_time) {
  return with_connection(
      app, [&](Connection& c) { return update_record_best(track, car, best_time, c); });
}

Expected<void, std::string> new_data(AppHandle& app, AppState& state) {
  // The lock is taken before the reload and held until the new list is assigned.
  auto records = state.records->lock();
  if (!records) return unexpected(std::string("The record list is poisoned"));
  **records = get_records(app);
  return {};
}

Expected<void, std::string> edit_mode(AppHandle& app, bool value) {
  auto overlay = app.get_window("overlay");
  if (!overlay) return unexpected(std::string("There is no window labelled overlay"));
  // Taking the mouse means not ignoring cursor events, hence the negation; the page is told only
  // after the window change succeeded.
  if (auto changed = overlay->set_ignore_cursor_events(!value); !changed) {
    return unexpected(changed.error().message);
  }
  if (auto sent = app.emit_to("overlay", "edit_mode", value ? "true" : "false"); !sent) {
    return unexpected(sent.error().message);
  }
  return {};
}

}  // namespace corvane
