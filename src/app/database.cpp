/*
 * Wraps SQLite for the record file. init_database makes sure the file and its folder exist, opens
 * a short-lived connection, applies any embedded migration not yet listed in the migrations table,
 * and closes it. open_connection then provides the working connection that callers pass to the
 * insert, update and load functions. Writes go through write_times, which prepares, binds named
 * parameters and steps once. Loads locate columns by name, check every value's type and range, and
 * fill each record's goal fields from compute_goal. Errors come back as DbError values, except on
 * the migration path, which hands them to fatal.
 */
#include "database.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "migrations/create_record_table_down.h"
#include "migrations/create_record_table_up.h"
#include "panic.h"
#include "platform/utf8.h"

namespace corvane {

// For example, message "database is locked" with code 5 gives "database is locked (code 5)".
std::string DbError::describe() const {
  return message + " (code " + std::to_string(code) + ")";
}

// An empty connection counts as closed. The handle leaves the owner only after sqlite3_close
// succeeded; on failure the Connection still holds it.
DbResult<void> close_connection(Connection& connection) {
  if (!connection) return {};
  int rc = sqlite3_close(connection.get());
  if (rc != SQLITE_OK) {
    return unexpected(DbError{rc, sqlite3_errmsg(connection.get())});
  }
  (void)connection.release();  // closed above
  return {};
}

namespace {

// One prepared statement, finalized when its owner goes.
using Statement = CPtr<sqlite3_stmt, sqlite3_finalize>;

// Reads SQLite's message for the latest failure on db, so it must run before another call on that
// connection replaces the message.
DbError sqlite_error(sqlite3* db, int rc) {
  return DbError{rc, sqlite3_errmsg(db)};
}

// The statement ready to step, or SQLite's refusal.
DbResult<Statement> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* handle = nullptr;
  // The exact byte length is passed, so the view need not be NUL-terminated. The handle is wrapped
  // at once, so it is finalized on every return below.
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), 0, &handle, nullptr);
  Statement stmt(handle);
  if (rc != SQLITE_OK) return unexpected(sqlite_error(db, rc));
  // A text with no statement in it prepares to nothing.
  if (!stmt) return unexpected(DbError{SQLITE_MISUSE, "no statement in the text"});
  return stmt;
}

// A text to SQLite as a plain file name. A path that begins with "file:" (from a relative HOME)
// would be read as a URI under SQLITE_OPEN_URI; "./" in front names the same file.
std::string sqlite_file_name(const std::string& path) {
  // For example, "file:data/x.db" becomes "./file:data/x.db"; any other path is passed unchanged.
  return path.starts_with("file:") ? "./" + path : path;
}

// A connection on the file at `path`, with extended result codes as asked and the busy timeout
// that both connections use, or SQLite's error. A handle SQLite allocated despite a failure is
// closed.
DbResult<Connection> connect(const std::string& path, int flags, bool extended_codes) {
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(sqlite_file_name(path).c_str(), &handle, flags, nullptr);
  Connection connection(handle);
  if (rc != SQLITE_OK) {
    return unexpected(DbError{rc, handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)});
  }
  // Only the working connection asks for extended codes; the migration connection keeps primary
  // codes.
  if (extended_codes) sqlite3_extended_result_codes(handle, 1);
  // With the timeout set, a locked database is retried for up to kBusyTimeoutMs milliseconds
  // before SQLITE_BUSY is returned.
  rc = sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  if (rc != SQLITE_OK) return unexpected(sqlite_error(handle, rc));
  return connection;
}

// SQLite's parameter names include their prefix, so callers pass "@track" rather than "track"; 0
// means the statement has no such parameter.
int parameter_index(sqlite3_stmt* stmt, const char* name) {
  return sqlite3_bind_parameter_index(stmt, name);
}

DbError missing_parameter(const char* name) {
  return DbError{SQLITE_RANGE, std::string("no parameter named ") + name};
}

DbResult<void> bind_text(sqlite3* db, sqlite3_stmt* stmt, const char* name, std::string_view text) {
  int index = parameter_index(stmt, name);
  if (index == 0) return unexpected(missing_parameter(name));
  // A null pointer would bind NULL; an empty text must stay an empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view does not have to outlive the step.
  int rc = sqlite3_bind_text(stmt, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return unexpected(sqlite_error(db, rc));
  return {};
}

DbResult<void> bind_int(sqlite3* db, sqlite3_stmt* stmt, const char* name, int32_t value) {
  int index = parameter_index(stmt, name);
  if (index == 0) return unexpected(missing_parameter(name));
  // Widened to 64 bits, which holds every int32_t, so the stored number is the one given.
  int rc = sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(value));
  if (rc != SQLITE_OK) return unexpected(sqlite_error(db, rc));
  return {};
}

// The insert and the updates: the parameters bound by name in one order, a target time only
// where the statement has one.
DbResult<void> write_times(std::string_view sql, std::string_view track, std::string_view car,
                           std::optional<int32_t> target_time, int32_t best_time,
                           Connection& connection) {
  sqlite3* db = connection.get();
  auto prepared = prepare(db, sql);
  if (!prepared) return unexpected(std::move(prepared).error());
  const Statement stmt = std::move(prepared).value();
  if (auto r = bind_text(db, stmt.get(), "@track", track); !r) return r;
  if (auto r = bind_text(db, stmt.get(), "@car", car); !r) return r;
  // update_record_best passes no target; its statement has no @target_time, so binding it would
  // fail as a missing parameter.
  if (target_time) {
    if (auto r = bind_int(db, stmt.get(), "@target_time", *target_time); !r) return r;
  }
  if (auto r = bind_int(db, stmt.get(), "@best_time", best_time); !r) return r;
  // These statements yield no rows, so one step finishes them. SQLITE_DONE counts as success even
  // when an UPDATE matched no row, so writing to a pair that is not stored reports no error.
  int rc = sqlite3_step(stmt.get());
  DbResult<void> result;
  if (rc == SQLITE_ROW) {
    result = unexpected(DbError{rc, "statement returned a row"});
  } else if (rc != SQLITE_DONE) {
    result = unexpected(sqlite_error(db, rc));
  } else {
    (void)sqlite3_changes(db);
  }
  // The outcome is decided before the reset, which only readies the statement before it is
  // finalized as stmt leaves scope.
  sqlite3_reset(stmt.get());
  return result;
}

// Names a storage class for error texts; any code other than the four listed, SQLITE_NULL
// included, reads as NULL.
const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// A result column's position, found by name, and the name used in error texts; name points at the
// caller's string, which must outlive the Column.
struct Column {
  int index;
  const char* name;
};

// Code 0 marks failures found while checking values rather than returned by SQLite; for example,
// text in column 2 named target_time gives "column 2 (target_time): invalid type TEXT".
DbError column_error(const Column& col, const std::string& reason) {
  return DbError{0, "column " + std::to_string(col.index) + " (" + col.name + "): " + reason};
}

DbResult<std::optional<int32_t>> read_optional_int(sqlite3_stmt* stmt, const Column& col) {
  int type = sqlite3_column_type(stmt, col.index);
  // NULL becomes an empty optional; REAL, TEXT and BLOB are refused rather than converted as
  // sqlite3_column_int64 would do.
  if (type == SQLITE_NULL) return std::optional<int32_t>{};
  if (type != SQLITE_INTEGER) {
    return unexpected(column_error(col, std::string("invalid type ") + storage_class_name(type)));
  }
  sqlite3_int64 v = sqlite3_column_int64(stmt, col.index);
  // Reading 64 bits first lets a stored 3000000000 be refused instead of truncated.
  if (v < INT32_MIN || v > INT32_MAX) {
    return unexpected(column_error(col, "integer " + std::to_string(v) + " out of range"));
  }
  return std::optional<int32_t>(static_cast<int32_t>(v));
}

DbResult<int32_t> read_int(sqlite3_stmt* stmt, const Column& col) {
  auto v = read_optional_int(stmt, col);
  if (!v) return unexpected(std::move(v).error());
  // The value is present but NULL, which a required column does not accept.
  if (!v.value()) return unexpected(column_error(col, "invalid type NULL"));
  return **v;
}

DbResult<std::string> read_text(sqlite3_stmt* stmt, const Column& col) {
  int type = sqlite3_column_type(stmt, col.index);
  if (type != SQLITE_TEXT) {
    return unexpected(column_error(col, std::string("invalid type ") + storage_class_name(type)));
  }
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col.index));
  // The byte count sets the length, so embedded NUL bytes are kept. The text pointer is taken
  // first, so the count refers to that text.
  std::string text(data != nullptr ? data : "",
                   static_cast<size_t>(sqlite3_column_bytes(stmt, col.index)));
  if (!platform::is_valid_utf8(text)) {
    return unexpected(column_error(col, "invalid UTF-8"));
  }
  return text;
}

DbResult<Column> find_column(sqlite3_stmt* stmt, const char* name) {
  int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) {
    // Matching ignores letter case, so a result column named ID is found when asking for id.
    if (sqlite3_stricmp(sqlite3_column_name(stmt, i), name) == 0) return Column{i, name};
  }
  return unexpected(DbError{SQLITE_RANGE, std::string("no column named ") + name});
}

// Every column is read and checked before the record is filled, so a failing row returns no
// half-built record; only best_time may be NULL.
DbResult<Record> read_row(sqlite3_stmt* stmt, const std::array<Column, 5>& cols) {
  Record r;
  auto id = read_int(stmt, cols[0]);
  if (!id) return unexpected(std::move(id).error());
  auto track = read_text(stmt, cols[1]);
  if (!track) return unexpected(std::move(track).error());
  auto target = read_int(stmt, cols[2]);
  if (!target) return unexpected(std::move(target).error());
  auto best = read_optional_int(stmt, cols[3]);
  if (!best) return unexpected(std::move(best).error());
  auto car = read_text(stmt, cols[4]);
  if (!car) return unexpected(std::move(car).error());
  r.id = *id;
  r.track = std::move(track).value();
  r.target_time = *target;
  r.best_time = *best;
  r.car = std::move(car).value();
  // When compute_goal yields no value, the three goal fields keep the defaults of Record.
  if (auto goal = compute_goal(r.target_time, r.best_time)) {
    r.target_diff_percent = goal->target_diff_percent;
    r.goal_percent = goal->goal_percent;
    r.goal_time = goal->goal_time;
  }
  return r;
}

// --- the migration layer ---------------------------------------------------

std::string exec_error(sqlite3* db, int rc, char* errmsg) {
  // errmsg was allocated by sqlite3_exec and is freed here; sqlite3_free of a null pointer does
  // nothing, so the fallback path needs no separate case.
  std::string text = errmsg != nullptr ? errmsg : sqlite3_errmsg(db);
  sqlite3_free(errmsg);
  return text + " (code " + std::to_string(rc) + ")";
}

// Runs one batch; returns the layer's error description on failure.
std::optional<std::string> exec(sqlite3* db, const std::string& sql) {
  char* errmsg = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &errmsg);
  if (rc != SQLITE_OK) return exec_error(db, rc, errmsg);
  return std::nullopt;
}

std::string quoted(std::string_view identifier) {
  return "`" + std::string(identifier) + "`";
}

std::optional<std::string> read_applied_versions(sqlite3* db, std::vector<std::string>& out) {
  std::string table = quoted(kMigrationsTable);
  // The rows come in descending order, but the caller below only searches the list, so the order
  // has no effect there.
  std::string sql =
      "SELECT " + table + ".`version` FROM " + table + " ORDER BY " + table + ".`version` DESC";
  auto prepared = prepare(db, sql);
  if (!prepared) return prepared.error().describe();
  const Statement stmt = std::move(prepared).value();
  for (;;) {
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) return sqlite_error(db, rc).describe();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    out.emplace_back(text != nullptr ? text : "",
                     static_cast<size_t>(sqlite3_column_bytes(stmt.get(), 0)));
  }
}

std::optional<std::string> record_version(sqlite3* db, const std::string& version) {
  // The version is bound to the single positional parameter, index 1.
  std::string sql = "INSERT INTO " + quoted(kMigrationsTable) + " (`version`) VALUES (?)";
  auto prepared = prepare(db, sql);
  if (!prepared) return prepared.error().describe();
  const Statement stmt = std::move(prepared).value();
  int rc = sqlite3_bind_text(stmt.get(), 1, version.data(), static_cast<int>(version.size()),
                             SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return sqlite_error(db, rc).describe();
  rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE) return sqlite_error(db, rc).describe();
  return std::nullopt;
}

// run_in_transaction decides whether run_migration wraps the up SQL and the version row in BEGIN
// and COMMIT.
struct Migration {
  std::string_view name;
  std::string up;
  std::string down;
  bool run_in_transaction;
};

std::vector<Migration> embedded_migrations() {
  using namespace embedded;
  // The list holds one migration, its SQL copied from embedded byte arrays into strings so exec
  // can pass them NUL-terminated.
  return {Migration{
      kMigrationName, std::string(create_record_table_up.begin(), create_record_table_up.end()),
      std::string(create_record_table_down.begin(), create_record_table_down.end()), true}};
}

std::optional<std::string> run_migration(sqlite3* db, const Migration& m) {
  // The migration's SQL and the row recording its version run together, so inside a transaction a
  // failure in either leaves neither behind.
  auto body = [&]() -> std::optional<std::string> {
    if (auto e = exec(db, m.up)) return e;
    return record_version(db, migration_version(m.name));
  };
  if (!m.run_in_transaction) return body();
  // If BEGIN fails nothing has run yet, so there is nothing to roll back.
  if (auto e = exec(db, "BEGIN")) return e;
  auto failure = body();
  if (!failure) failure = exec(db, "COMMIT");
  // A failed body or COMMIT is rolled back. A rollback error is dropped, so the caller sees the
  // first failure.
  if (failure) (void)exec(db, "ROLLBACK");
  return failure;
}

void apply_pending_migrations(sqlite3* db) {
  auto fail = [](const std::string& description) {
    fatal("Failed to apply database migrations: " + description);
  };
  // The migrations table is created when absent, so reading applied versions also works on a
  // brand-new file.
  std::string create = "CREATE TABLE IF NOT EXISTS " + std::string(kMigrationsTable) +
                       " (\n       version VARCHAR(50) PRIMARY KEY NOT NULL,\n       run_on "
                       "TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP\n);\n";
  if (auto e = exec(db, create)) fail(*e);

  std::vector<std::string> applied;
  if (auto e = read_applied_versions(db, applied)) fail(*e);

  std::vector<Migration> pending;
  for (auto& m : embedded_migrations()) {
    std::string version = migration_version(m.name);
    // A migration whose version is already recorded is skipped, so calling init_database again
    // applies nothing twice.
    if (std::find(applied.begin(), applied.end(), version) == applied.end()) {
      pending.push_back(std::move(m));
    }
  }
  // Versions compare as plain strings, character by character; for example, "1202" sorts before
  // "1210".
  std::sort(pending.begin(), pending.end(), [](const Migration& a, const Migration& b) {
    return migration_version(a.name) < migration_version(b.name);
  });
  for (const auto& m : pending) {
    if (auto e = run_migration(db, m)) fail(*e);
  }
}

// The paths are UTF-8; on Windows a narrow path would be read in the ANSI code page.
std::filesystem::path utf8_path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// Whether the entry at `path` can be inspected, following links; any failure counts as missing.
bool can_inspect(const std::string& path) {
  std::error_code ec;
  const auto entry = std::filesystem::status(utf8_path(path), ec);
  return !ec && entry.type() != std::filesystem::file_type::not_found;
}

std::string parent_folder(const std::string& path) {
  // Either separator is accepted; for example, "home/x/records.db" gives "home/x". A bare file
  // name has no folder, and that case goes to fatal.
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) fatal("Record file path has no parent folder: " + path);
  return path.substr(0, cut);
}

}  // namespace

std::string migration_version(std::string_view name) {
  std::string version;
  // For example, "12-34_create_table" gives "1234": the part before the first underscore with
  // hyphens dropped. A name without an underscore is used whole.
  for (char c : name.substr(0, name.find('_'))) {
    if (c != '-') version += c;
  }
  return version;
}

void init_database() {
  // A missing record file is created empty, after its folder, before any connection opens.
  if (!can_inspect(database_path())) {
    std::string path = database_path();
    std::string parent = parent_folder(path);
    if (!can_inspect(parent)) {
      std::error_code ec;
      std::filesystem::create_directories(utf8_path(parent), ec);
      if (ec) fatal("Failed to create the database folder: " + ec.message());
    }
    // trunc on a path just found missing creates an empty file; the stream closes when file leaves
    // scope.
    std::ofstream file(utf8_path(path), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file) fatal(std::string("Failed to create the database file: ") + std::strerror(errno));
  }

  constexpr std::string_view kScheme = "sqlite://";
  // The URL appears only in the error text; the scheme is cut off again before connect.
  const std::string url = std::string(kScheme) + database_path();
  // It waits for another program's lock as the working connection does, so that a short lock
  // held elsewhere does not end the start.
  auto connected = connect(url.substr(kScheme.size()), kMigrationOpenFlags, false);
  if (!connected) fatal("Error connecting to " + url);
  Connection connection = std::move(connected).value();

  // Runs on this separate connection, which is then closed explicitly so a failed close can be
  // reported.
  apply_pending_migrations(connection.get());

  if (auto closed = close_connection(connection); !closed) {
    fatal("Failed to close the migration connection: " + closed.error().describe());
  }
}

DbResult<Connection> open_connection() {
  // This connection turns on extended result codes, so its DbError codes can be finer than primary
  // codes.
  return connect(database_path(), kWorkingOpenFlags, true);
}

DbResult<void> insert_record(std::string_view track, std::string_view car, int32_t target_time,
                             int32_t best_time, Connection& connection) {
  return write_times(
      "INSERT INTO record (track, car, target_time, best_time) VALUES (@track, @car, "
      "@target_time, @best_time)",
      track, car, target_time, best_time, connection);
}

DbResult<void> update_record_times(std::string_view track, std::string_view car,
                                   int32_t target_time, int32_t best_time, Connection& connection) {
  return write_times(
      "UPDATE record SET target_time = @target_time, best_time = @best_time WHERE car = @car AND "
      "track = @track",
      track, car, target_time, best_time, connection);
}

DbResult<void> update_record_best(std::string_view track, std::string_view car, int32_t best_time,
                                  Connection& connection) {
  return write_times("UPDATE record SET best_time = @best_time WHERE car = @car AND track = @track",
                     track, car, std::nullopt, best_time, connection);
}

DbResult<std::vector<Record>> load_records(Connection& connection) {
  sqlite3* db = connection.get();
  // Columns are located by name after preparing, so a read does not depend on the position of a
  // column in the SELECT list.
  auto prepared = prepare(db, "SELECT id, track, target_time, best_time, car FROM record");
  if (!prepared) return unexpected(std::move(prepared).error());
  const Statement stmt = std::move(prepared).value();
  std::array<Column, 5> cols{};
  const char* names[] = {"id", "track", "target_time", "best_time", "car"};
  for (size_t i = 0; i < cols.size(); ++i) {
    auto col = find_column(stmt.get(), names[i]);
    if (!col) return unexpected(std::move(col).error());
    cols[i] = *col;
  }
  std::vector<Record> records;
  for (;;) {
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) {
      auto record = read_row(stmt.get(), cols);
      // One bad row fails the whole load; no partial list is returned.
      if (!record) {
        sqlite3_reset(stmt.get());
        return unexpected(std::move(record).error());
      }
      records.push_back(std::move(record).value());
    } else if (rc == SQLITE_DONE) {
      // Each exit resets the statement before it is finalized on return.
      sqlite3_reset(stmt.get());
      return records;
    } else {
      DbError error = sqlite_error(db, rc);
      sqlite3_reset(stmt.get());
      return unexpected(std::move(error));
    }
  }
}

Goal compute_goal_of_best(int32_t target_time, int32_t best_time) {
  const int32_t b = best_time;
  // Every step is one single-precision operation; this file is built without
  // floating-point contraction so none of them is fused.
  const float t_f = static_cast<float>(target_time);
  const float b_f = static_cast<float>(b);
  float x = b_f * 100.0f;
  x = x / t_f;
  x = x - 100.0f;
  x = x * 100.0f;
  x = std::round(x);
  // A best of zero gives d = 0 whatever x was, so g and z are 0 and the goal equals the target.
  const float d = b == 0 ? 0.0f : x / 100.0f;
  // Floor of twice d, halved, rounds d down to a multiple of 0.5; d = -1.25 gives -1.5.
  const float g = std::floor(d + d) * 0.5f;
  float z = t_f * g;
  z = z / 100.0f;
  z = std::round(z);
  int32_t k;
  // NaN arises, for example, when a target of 0 meets a nonzero best, because d turns infinite and
  // 0 times infinity is NaN; it maps to 0. Values beyond the int32_t range are clamped to its ends
  // instead of converted.
  if (std::isnan(z)) {
    k = 0;
  } else if (z >= 2147483648.0f) {
    k = INT32_MAX;
  } else if (z <= -2147483648.0f) {
    k = INT32_MIN;
  } else {
    k = static_cast<int32_t>(z);
  }
  // Unsigned addition wraps modulo 2^32 and the conversion back is modular, so an overflowing sum
  // wraps rather than being undefined.
  const auto goal =
      static_cast<int32_t>(static_cast<uint32_t>(k) + static_cast<uint32_t>(target_time));
  return Goal{d, g, goal};
}

}  // namespace corvane
