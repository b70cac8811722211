/*
 * Tests the record statements insert_record, update_record_times, update_record_best and
 * load_records on a real database file inside a TempHome. The fixture creates the schema with
 * init_database, opens one Connection for the test, and reads the table back through a separate
 * RawDb as rows of columns joined by '|', ordered by id. Matching of track and car is checked to
 * be exact, including letter case, and a failing statement is shown to leave the connection
 * usable. LoadFailures writes one bad row between two good ones and expects the whole load to fail
 * with a message naming the bad column.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "database.h"
#include "sqlite_util.h"
#include "temp_home.h"

namespace corvane {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class Statements : public testing::Test {
 protected:
  void SetUp() override {
    init_database();
    auto opened = open_connection();
    ASSERT_TRUE(opened) << opened.error().describe();
    // conn_ is optional because a Connection exists only once open_connection has succeeded, and
    // conn() assumes SetUp got this far.
    conn_.emplace(std::move(opened).value());
  }

  Connection& conn() { return *conn_; }
  std::vector<Record> load() {
    auto records = load_records(conn());
    EXPECT_TRUE(records) << records.error().describe();
    // On failure the EXPECT records the error, and an empty vector lets the test go on to its own
    // checks.
    return records ? std::move(records).value() : std::vector<Record>{};
  }
  std::vector<std::string> rows() {
    RawDb db(home_.record_file());
    // This is a second handle on the file, so the rows are the values the statements actually
    // wrote, not what load_records derives from them.
    return db.rows("SELECT id, track, car, target_time, best_time FROM record ORDER BY id");
  }

  TempHome home_;
  std::optional<Connection> conn_;
};

TEST_F(Statements, EmptyTableLoadsEmpty) {
  EXPECT_TRUE(load().empty());
}

TEST_F(Statements, InsertThenLoadComputesTheGoal) {
  ASSERT_TRUE(insert_record("monza", "mercedes_amg_gt3_evo", 100000, 102345, conn()));
  auto records = load();
  ASSERT_EQ(records.size(), 1u);
  const Record& r = records[0];
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(r.track, "monza");
  EXPECT_EQ(r.car, "mercedes_amg_gt3_evo");
  EXPECT_EQ(r.target_time, 100000);
  EXPECT_EQ(r.best_time, 102345);
  // Worked numbers: a best of 102345 over a target of 100000 is 2.345 percent above, expected here
  // as 2.35; a goal of 2 percent gives 100000 plus 2000, so 102000.
  EXPECT_EQ(r.target_diff_percent, 2.35f);
  EXPECT_EQ(r.goal_percent, 2.0f);
  EXPECT_EQ(r.goal_time, 102000);
}

TEST_F(Statements, SecondInsertOfAPairFailsWithTheUniqueError) {
  ASSERT_TRUE(insert_record("monza", "bmw_m4_gt3", 100000, 0, conn()));
  auto second = insert_record("monza", "bmw_m4_gt3", 90000, 1, conn());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, SQLITE_CONSTRAINT_UNIQUE);
  // The message names both columns of the unique pair, and the first row keeps its values.
  EXPECT_THAT(second.error().message, HasSubstr("record.track, record.car"));
  EXPECT_THAT(rows(), ElementsAre("1|monza|bmw_m4_gt3|100000|0"));
  // The connection goes on working.
  EXPECT_TRUE(insert_record("spa", "bmw_m4_gt3", 1, 1, conn()));
}

TEST_F(Statements, PairsThatDifferInCaseAreDifferentPairs) {
  ASSERT_TRUE(insert_record("monza", "bmw_m4_gt3", 100000, 0, conn()));
  ASSERT_TRUE(insert_record("Monza", "bmw_m4_gt3", 100000, 0, conn()));
  ASSERT_TRUE(insert_record("monza", "BMW_M4_GT3", 100000, 0, conn()));
  // All three inserts succeed, so the unique pair compares track and car with letter case.
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(Statements, UpdateSetsBothTimesOfTheExactPairOnly) {
  ASSERT_TRUE(insert_record("monza", "bmw_m4_gt3", 100000, 0, conn()));
  ASSERT_TRUE(insert_record("spa", "bmw_m4_gt3", 137000, 0, conn()));
  ASSERT_TRUE(update_record_times("monza", "bmw_m4_gt3", 101000, 99500, conn()));
  // A pair without a row, and one in other letter case: success, nothing changes.
  ASSERT_TRUE(update_record_times("imola", "bmw_m4_gt3", 1, 1, conn()));
  // Only letter case differs from the stored 'spa' row, which stays as it was.
  ASSERT_TRUE(update_record_times("SPA", "bmw_m4_gt3", 1, 1, conn()));
  EXPECT_THAT(rows(), ElementsAre("1|monza|bmw_m4_gt3|101000|99500", "2|spa|bmw_m4_gt3|137000|0"));
}

TEST_F(Statements, BestUpdateSetsTheBestOfTheExactPairOnly) {
  ASSERT_TRUE(insert_record("monza", "bmw_m4_gt3", 100000, 0, conn()));
  ASSERT_TRUE(insert_record("spa", "bmw_m4_gt3", 137000, 0, conn()));
  ASSERT_TRUE(insert_record("monza", "audi_r8_lms_evo_ii", 99000, 0, conn()));
  ASSERT_TRUE(update_record_best("monza", "bmw_m4_gt3", 99500, conn()));
  ASSERT_TRUE(update_record_best("imola", "bmw_m4_gt3", 1, conn()));
  // The audi row shares the track and the upper-case car shares the letters, yet neither row
  // changes.
  ASSERT_TRUE(update_record_best("monza", "BMW_M4_GT3", 1, conn()));
  EXPECT_THAT(rows(), ElementsAre("1|monza|bmw_m4_gt3|100000|99500", "2|spa|bmw_m4_gt3|137000|0",
                                  "3|monza|audi_r8_lms_evo_ii|99000|0"));
}

TEST_F(Statements, ValuesPassUnchanged) {
  // Empty texts stay texts (the columns are NOT NULL), limits and negatives stay.
  ASSERT_TRUE(insert_record("", "", INT32_MIN, INT32_MAX, conn()));
  // A double quote and a two-byte UTF-8 sequence go in and come back unchanged.
  ASSERT_TRUE(insert_record("a\"b", "n\xC3\xBC", -5, 0, conn()));
  EXPECT_THAT(rows(), ElementsAre("1|||-2147483648|2147483647", "2|a\"b|n\xC3\xBC|-5|0"));
  auto records = load();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target_time, INT32_MIN);
  EXPECT_EQ(records[0].best_time, INT32_MAX);
  EXPECT_EQ(records[1].car, "n\xC3\xBC");
}

TEST_F(Statements, NullBestLoadsWithoutDerivedValues) {
  // This row is written directly with no best_time, so that column holds NULL, and every derived
  // value then loads empty too.
  RawDb(home_.record_file())
      .exec("INSERT INTO record (track, car, target_time) VALUES ('monza', 'bmw_m4_gt3', 100000)");
  auto records = load();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].best_time);
  EXPECT_FALSE(records[0].target_diff_percent);
  EXPECT_FALSE(records[0].goal_percent);
  EXPECT_FALSE(records[0].goal_time);
}

TEST_F(Statements, RowsLoadInAscendingId) {
  RawDb db(home_.record_file());
  // The ids are written out of order, so the load must follow id rather than insertion order.
  db.exec(
      "INSERT INTO record (id, track, car, target_time, best_time) VALUES "
      "(30, 'c', 'x', 1, 1), (10, 'a', 'x', 1, 1), (20, 'b', 'x', 1, 1)");
  auto records = load();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].track, "a");
  EXPECT_EQ(records[1].track, "b");
  EXPECT_EQ(records[2].track, "c");
}

// A record file whose table admits every value, so each way a row can fail to
// load can be stored.
struct LoadFailure {
  const char* name;
  const char* row;  // values for (id, track, target_time, best_time, car)
  // This is a substring that the load's error message must contain.
  const char* reason;
};

class LoadFailures : public testing::TestWithParam<LoadFailure> {};

TEST_P(LoadFailures, FailTheWholeLoad) {
  TempHome home;
  std::filesystem::create_directories(home.record_file().parent_path());
  {
    RawDb db(home.record_file());
    // The columns have no types, so SQLite stores each value as given, and car comes last, unlike
    // the order that rows() queries.
    db.exec("CREATE TABLE record (id, track, target_time, best_time, car)");
    db.exec("INSERT INTO record VALUES (1, 'monza', 100000, 99000, 'bmw_m4_gt3')");
    db.exec(std::string("INSERT INTO record VALUES ") + GetParam().row);
    // A good row on each side of the bad one shows that a single bad row fails the whole load
    // rather than being skipped.
    db.exec("INSERT INTO record VALUES (3, 'spa', 100000, 99000, 'bmw_m4_gt3')");
  }
  auto conn = open_connection();
  ASSERT_TRUE(conn);
  auto records = load_records(*conn);
  ASSERT_FALSE(records) << GetParam().name;
  EXPECT_THAT(records.error().message, HasSubstr(GetParam().reason));
  // The connection stays usable.
  EXPECT_TRUE(insert_record("imola", "x", 1, 1, *conn));
}

// The range cases sit one past a 32-bit int: 2147483648 is INT32_MAX plus one, and -2147483649 is
// INT32_MIN minus one.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadFailures,
    testing::Values(
        LoadFailure{"id above range", "(2147483648, 'a', 1, 1, 'c')", "id): integer 2147483648"},
        LoadFailure{"target below range", "(2, 'a', -2147483649, 1, 'c')",
                    "target_time): integer -2147483649"},
        LoadFailure{"best above range", "(2, 'a', 1, 2147483648, 'c')", "best_time): integer"},
        LoadFailure{"best real", "(2, 'a', 1, 1.5, 'c')", "best_time): invalid type REAL"},
        LoadFailure{"target text", "(2, 'a', 'fast', 1, 'c')", "target_time): invalid type TEXT"},
        LoadFailure{"id blob", "(x'01', 'a', 1, 1, 'c')", "id): invalid type BLOB"},
        LoadFailure{"id null", "(NULL, 'a', 1, 1, 'c')", "id): invalid type NULL"},
        LoadFailure{"track null", "(2, NULL, 1, 1, 'c')", "track): invalid type NULL"},
        LoadFailure{"target null", "(2, 'a', NULL, 1, 'c')", "target_time): invalid type NULL"},
        LoadFailure{"car null", "(2, 'a', 1, 1, NULL)", "car): invalid type NULL"},
        LoadFailure{"track integer", "(2, 5, 1, 1, 'c')", "track): invalid type INTEGER"},
        LoadFailure{"track not utf-8", "(2, CAST(x'ff' AS TEXT), 1, 1, 'c')",
                    "track): invalid UTF-8"},
        LoadFailure{"car surrogate", "(2, 'a', 1, 1, CAST(x'eda080' AS TEXT))",
                    "car): invalid UTF-8"}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test names allow only letters, digits and underscores, so 'id above range' becomes
      // 'id_above_range' and 'track not utf-8' becomes 'track_not_utf_8'.
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

}  // namespace
}  // namespace corvane
