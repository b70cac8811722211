/*
 * Tests how init_database creates, migrates and leaves alone the record file under a temporary
 * home, and how it fails. Each test builds its own home with TempHome, calls init_database, and
 * then inspects the file through RawDb, a separate raw SQLite connection, or through
 * open_connection and the record helpers. fatal_message catches a fatal stop and returns its text,
 * so a test can check both the message and that the file's rows or bytes survived. The lock tests
 * add a second connection holding an exclusive transaction, plus a counting sleep hook that proves
 * the start waited in SQLite's busy handler.
 */
#include "database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "fatal_message.h"
#include "sqlite_util.h"
#include "temp_home.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(RecordFile, FirstStartCreatesFoldersFileSchemaAndBookkeeping) {
  TempHome home;
  // Nothing exists beforehand, so the start has to create the whole folder chain as well as the
  // file.
  ASSERT_FALSE(fs::exists(home.home() / ".config"));
  init_database();
  ASSERT_TRUE(fs::is_regular_file(home.record_file()));

  RawDb db(home.record_file());
  // Autoindexes are left out because SQLite names them itself. The remaining list pins the
  // bookkeeping table, the record table, three indexes and the sequence table that AUTOINCREMENT
  // needs.
  EXPECT_THAT(
      db.rows("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%' "
              "ORDER BY name"),
      ElementsAre("table|__diesel_schema_migrations", "index|car_idx", "table|record",
                  "table|sqlite_sequence", "index|track_car_idx", "index|track_idx"));
  EXPECT_THAT(db.rows("SELECT version FROM __diesel_schema_migrations"),
              ElementsAre("20231217003912"));
  // SQLite keeps the statements as they were written.
  EXPECT_THAT(db.rows("SELECT sql FROM sqlite_master WHERE name = '__diesel_schema_migrations'"),
              ElementsAre("CREATE TABLE __diesel_schema_migrations (\n"
                          "       version VARCHAR(50) PRIMARY KEY NOT NULL,\n"
                          "       run_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP\n)"));
  EXPECT_THAT(db.rows("SELECT sql FROM sqlite_master WHERE name = 'track_car_idx'"),
              ElementsAre("CREATE UNIQUE INDEX track_car_idx ON record (track, car)"));
  EXPECT_THAT(db.rows("SELECT sql FROM sqlite_master WHERE name = 'record'"),
              ElementsAre("CREATE TABLE record (\n  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "  track VARCHAR(255) NOT NULL,\n  target_time BIGINT NOT NULL,\n"
                          "  best_time BIGINT,\n  car VARCHAR(255) NOT NULL,\n"
                          "  created_at TIMESTAMP WITH TIME ZONE NOT NULL DEFAULT "
                          "CURRENT_TIMESTAMP\n)"));
}

TEST(RecordFile, LaterStartWritesNothing) {
  TempHome home;
  init_database();
  {
    auto conn = open_connection();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(insert_record("monza", "bmw_m4_gt3", 100000, 0, *conn));
  }
  // Both the bytes and the modification time are compared, so even a rewrite with identical
  // content fails the test.
  std::string before = file_bytes(home.record_file());
  auto mtime = fs::last_write_time(home.record_file());
  init_database();
  EXPECT_EQ(file_bytes(home.record_file()), before);
  EXPECT_EQ(fs::last_write_time(home.record_file()), mtime);
  auto conn = open_connection();
  ASSERT_TRUE(conn);
  auto records = load_records(*conn);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 1u);
}

TEST(RecordFile, ExistingFolderGetsOnlyTheFile) {
  TempHome home;
  fs::create_directories(home.home() / ".config/corvane");
  init_database();
  EXPECT_TRUE(fs::is_regular_file(home.record_file()));
}

TEST(RecordFile, ZeroLengthFileIsMigratedInPlace) {
  TempHome home;
  fs::create_directories(home.home() / ".config/corvane");
  // SQLite treats a zero-length file as an empty database, so the migration runs inside it instead
  // of failing.
  std::ofstream(home.record_file()).close();
  init_database();
  RawDb db(home.record_file());
  EXPECT_THAT(db.rows("SELECT version FROM __diesel_schema_migrations"),
              ElementsAre("20231217003912"));
}

TEST(RecordFile, UnknownStoredVersionIsIgnored) {
  TempHome home;
  init_database();
  {
    RawDb db(home.record_file());
    // A stored version the code does not know must neither stop the start nor be removed.
    db.exec("INSERT INTO __diesel_schema_migrations (version) VALUES ('20990101000000')");
  }
  init_database();
  RawDb db(home.record_file());
  EXPECT_THAT(db.rows("SELECT version FROM __diesel_schema_migrations ORDER BY version"),
              ElementsAre("20231217003912", "20990101000000"));
}

TEST(RecordFile, RecordTableWithoutBookkeepingRowIsFatalAndKeepsTheRows) {
  TempHome home;
  fs::create_directories(home.home() / ".config/corvane");
  {
    RawDb db(home.record_file());
    // A record table already present makes the migration's CREATE TABLE fail. The checks that
    // follow prove the old row survives, no bookkeeping row was written and no index from the
    // migration was left behind.
    db.exec(
        "CREATE TABLE record (id INTEGER PRIMARY KEY, track TEXT, target_time BIGINT, "
        "best_time BIGINT, car TEXT); INSERT INTO record VALUES (1, 'spa', 1, 2, 'car');");
  }
  EXPECT_THAT(fatal_message([] { init_database(); }), HasSubstr("already exists"));
  RawDb db(home.record_file());
  EXPECT_THAT(db.rows("SELECT * FROM record"), ElementsAre("1|spa|1|2|car"));
  EXPECT_TRUE(db.rows("SELECT version FROM __diesel_schema_migrations").empty());
  EXPECT_TRUE(db.rows("SELECT name FROM sqlite_master WHERE name = 'track_idx'").empty());
}

TEST(RecordFile, FileThatIsNotADatabaseIsFatalAndUntouched) {
  TempHome home;
  fs::create_directories(home.home() / ".config/corvane");
  const std::string junk(4096, 'x');
  // 4096 bytes of 'x' carry no SQLite header, so opening reports that the file is not a database.
  // The bytes must come back unchanged.
  std::ofstream(home.record_file(), std::ios::binary) << junk;
  EXPECT_THAT(fatal_message([] { init_database(); }), HasSubstr("not a database"));
  EXPECT_EQ(file_bytes(home.record_file()), junk);
}

TEST(RecordFile, UnopenableFileIsAConnectionError) {
  TempHome home;
  // A folder where the file should be: the test of step 1 succeeds, SQLite cannot open it.
  fs::create_directories(home.record_file());
  std::string expected = "Error connecting to sqlite://" + home.record_file().string();
  // The whole message is compared, not a substring. open_connection must then report failure
  // instead of stopping.
  EXPECT_EQ(fatal_message([] { init_database(); }), expected);
  EXPECT_FALSE(open_connection().has_value());
}

// Another program holding the record file locked: a connection of its own with an exclusive
// transaction, ended when the object goes or by release().
class ForeignLock {
 public:
  // BEGIN EXCLUSIVE takes the lock at once, so the file is locked from construction onward.
  explicit ForeignLock(const fs::path& file) : db_(file) { db_.exec("BEGIN EXCLUSIVE"); }
  ~ForeignLock() { release(); }
  void release() {
    // std::exchange clears the flag as it reads it, so a release() followed by the destructor
    // commits only once.
    if (std::exchange(held_, false)) db_.exec("COMMIT");
  }

 private:
  RawDb db_;
  bool held_ = true;
};

// The waits of SQLite's busy handler on connections opened while it lives: the default file
// system layer, made default again with its sleep counted.
class BusyWaits {
 public:
  // Copies the default file-system layer, swaps in a counting xSleep and registers the copy as the
  // new default. Connections opened while this object lives therefore sleep through the counter.
  BusyWaits() {
    base_ = sqlite3_vfs_find(nullptr);
    counted_ = *base_;
    counted_.zName = "corvane-busy-waits";
    // xSleep is a plain function pointer, so the lambda cannot capture anything. That is why the
    // counter, mutex, condition and base layer are static members. The count rises before the real
    // sleep, so a waiter wakes while SQLite is still waiting.
    counted_.xSleep = [](sqlite3_vfs*, int microseconds) {
      {
        std::lock_guard hold(mutex_);
        ++waits_;
      }
      changed_.notify_all();
      return base_->xSleep(base_, microseconds);
    };
    // Reset here because the static count outlives any one object.
    waits_ = 0;
    sqlite3_vfs_register(&counted_, 1);
  }
  ~BusyWaits() { sqlite3_vfs_unregister(&counted_); }
  BusyWaits(const BusyWaits&) = delete;
  BusyWaits& operator=(const BusyWaits&) = delete;

  int count() const {
    std::lock_guard hold(mutex_);
    return waits_;
  }
  // Until the first wait, or until stop().
  void until_first() const {
    std::unique_lock hold(mutex_);
    // stopped_ lets the wait end even if the start never sleeps, so the releaser thread cannot
    // hang.
    changed_.wait(hold, [&] { return waits_ > 0 || stopped_; });
  }
  void stop() {
    {
      std::lock_guard hold(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  static inline sqlite3_vfs* base_ = nullptr;
  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline int waits_ = 0;
  bool stopped_ = false;
  sqlite3_vfs counted_{};
};

TEST(RecordFileLock, HeldBrieflyElsewhereTheStartWaitsAndMigrates) {
  TempHome home;
  fs::create_directories(home.record_file().parent_path());
  // A pending migration means the start needs write access, which the foreign exclusive
  // transaction blocks.
  std::ofstream(home.record_file()).close();  // a migration is pending
  ForeignLock lock(home.record_file());
  BusyWaits waits;
  // The lock goes only once the start has met it and waits, however late the start runs.
  std::jthread releaser([&] {
    waits.until_first();
    lock.release();
  });
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(init_database());
  // Waiting out a lock must be silent on stderr.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // stop() comes before join: if the start never slept, until_first would otherwise block the join
  // forever.
  waits.stop();
  releaser.join();
  EXPECT_GT(waits.count(), 0) << "the start never waited for the lock";
  RawDb db(home.record_file());
  EXPECT_THAT(db.rows("SELECT version FROM __diesel_schema_migrations"),
              ElementsAre("20231217003912"));
}

TEST(RecordFileLock, HeldPastTheWaitTheStartFails) {
  TempHome home;
  fs::create_directories(home.record_file().parent_path());
  std::ofstream(home.record_file()).close();
  ForeignLock lock(home.record_file());
  // The lock is held throughout, so the busy handler gives up. Afterwards no record table may
  // exist, so the failed start changed nothing.
  EXPECT_THAT(fatal_message([] { init_database(); }), HasSubstr("database is locked"));
  lock.release();
  RawDb db(home.record_file());
  EXPECT_TRUE(db.rows("SELECT name FROM sqlite_master WHERE name = 'record'").empty());
}

TEST(Migration, VersionIsTheNameUpToItsFirstUnderscoreWithoutHyphens) {
  // The result must equal the version that the other tests find in the bookkeeping table.
  EXPECT_EQ(migration_version(kMigrationName), "20231217003912");
}

}  // namespace
}  // namespace corvane
