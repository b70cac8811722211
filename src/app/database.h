#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "c_ptr.h"
#include "expected.h"
#include "record.h"
#include "record_path.h"

namespace corvane {

// A failure of SQLite or of reading a column: SQLite's (extended) result code
// and message, or for a column read code 0 and a text naming the column.
struct DbError {
  int code = 0;
  std::string message;
  std::string describe() const;
};

template <class T>
using DbResult = Expected<T, DbError>;

// One SQLite connection, closed when its owner goes (a connection that still has statements
// stays open).
using Connection = CPtr<sqlite3, sqlite3_close>;

// Closes the connection now and reports SQLite's answer; on success the owner holds nothing.
DbResult<void> close_connection(Connection& connection);

inline constexpr std::string_view kMigrationName = "2023-12-17-003912_create_record_table";
// The table in which applied migrations are recorded. Record files written
// before this program carry it under this name, so it must not change.
inline constexpr std::string_view kMigrationsTable = "__diesel_schema_migrations";

inline constexpr int kMigrationOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;                    // 0x46
inline constexpr int kWorkingOpenFlags = kMigrationOpenFlags | SQLITE_OPEN_NOMUTEX;  // 0x8046
inline constexpr int kBusyTimeoutMs = 5000;

// The migration's version: its name up to the first "_", without the "-".
std::string migration_version(std::string_view name);

// Creates the folder and the empty file when missing, then applies the pending
// migration on a connection of its own. Every failure is fatal.
void init_database();

// The working connection, with extended result codes and the busy timeout.
DbResult<Connection> open_connection();

DbResult<void> insert_record(std::string_view track, std::string_view car, int32_t target_time,
                             int32_t best_time, Connection& connection);
DbResult<void> update_record_times(std::string_view track, std::string_view car,
                                   int32_t target_time, int32_t best_time, Connection& connection);
// Sets the best time alone of the pair's row: a target saved since the caller's last load stays
// as it is stored.
DbResult<void> update_record_best(std::string_view track, std::string_view car, int32_t best_time,
                                  Connection& connection);
DbResult<std::vector<Record>> load_records(Connection& connection);

struct Goal {
  float target_diff_percent;
  float goal_percent;
  int32_t goal_time;
};

// The derived values of a row that has a best, step by step in single precision.
Goal compute_goal_of_best(int32_t target_time, int32_t best_time);

// The derived values of one row; none without a best. Inline so that the
// optional never travels through memory on the way back from the computation.
inline std::optional<Goal> compute_goal(int32_t target_time, std::optional<int32_t> best_time) {
  if (!best_time) return std::nullopt;
  return compute_goal_of_best(target_time, *best_time);
}

}  // namespace corvane
