/*
 * Tests the record lookup, the best-time rule and the graphic JSON on their own, then drives
 * telemetry_cycle through scripted sequences of static and graphics pages. Each cycle checks the
 * pause it returns, the overlay events it sends in order, and sometimes the state it keeps and the
 * database rows it leaves. CycleTable::run loads each cycle's pages into the scripted reader,
 * calls telemetry_cycle once, and compares the pause with app_.take_sent(). It also checks that
 * the records lock can be taken again afterwards. The fixture's add and load seed and read the
 * record store, and loaded reads the in-memory list the cycle sees.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "cycle_support.h"
#include "telemetry.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using telemetry_test::empty_goal_sent;
using telemetry_test::goal_diff_sent;
using telemetry_test::goal_sent;
using telemetry_test::graphic_sent;
using telemetry_test::live;
using telemetry_test::new_data_sent;
using telemetry_test::static_page;
using telemetry_test::status_sent;
using telemetry_test::to_overlay;
using Sent = FakeApp::Sent;

// --- the pure helpers ------------------------------------------------------

Record rec(int32_t id, std::string track, std::string car) {
  // Only id, track and car are set; every other field keeps its default, so best and target stay
  // unset here.
  Record r;
  r.id = id;
  r.track = std::move(track);
  r.car = std::move(car);
  return r;
}

// find_record returns the first matching record in list order, which is why record 2 loses to
// record 1 for any letter case of that pair.
const std::vector<Record> kLetterCaseList = {
    rec(1, "monza", "bmw_m4_gt3"),
    rec(2, "Monza", "BMW_M4_GT3"),  // same pair but for letter
                                    // case: never reached
    rec(3, "ΟΔΟΣ", "car"),          // capital sigma at the end of a word
    rec(4, "İstanbul", "car"),      // one character that lowers to two
    rec(5, "k", "ascii"),
    rec(6, "ẞtraße", "car"),
    rec(7, "", ""),
    rec(8, "spa ", "car"),
};

// An empty id means the lookup must find nothing.
struct LetterCase {
  std::string track, car;
  std::optional<int32_t> id;
};

// ASSERT_EQ leaves the helper on a mismatch, so *c.id below is only read when a record was both
// expected and found.
void expect_found(const std::vector<LetterCase>& cases) {
  for (const auto& c : cases) {
    auto found = find_record(kLetterCaseList, c.track, c.car);
    ASSERT_EQ(found.has_value(), c.id.has_value()) << c.track << " / " << c.car;
    if (found) {
      EXPECT_EQ(found->id, *c.id) << c.track << " / " << c.car;
    }
  }
}

// Matching ignores letter case but compares whole texts, so a trailing space must be present on
// both sides. "istanbul" misses record 4 because İ lowers to i plus a combining dot, not to a
// plain i.
TEST(FindRecord, LetterCaseTable) {
  expect_found({
      {"monza", "bmw_m4_gt3", 1},
      {"MONZA", "Bmw_M4_Gt3", 1},
      {"monza", "bmw_m4_gt", std::nullopt},
      {"monza ", "bmw_m4_gt3", std::nullopt},
      {"ΟΔΟΣ", "CAR", 3},
      {"istanbul", "car", std::nullopt},
      {"", "", 7},
      {"", "car", std::nullopt},
      {"spa", "car", std::nullopt},
      {"SPA ", "car", 8},
  });
  // An empty list finds nothing, even for the empty pair.
  EXPECT_FALSE(find_record({}, "", ""));
}

// Lowering uses full case mapping: a final capital sigma becomes ς, the KELVIN SIGN becomes an
// ASCII k, and ẞ becomes ß.
TEST(FindRecord, FullCaseMappingTable) {
  expect_found({
      {"οδος", "car", 3},             // final small sigma
      {"οδοσ", "car", std::nullopt},  // a non-final small sigma is another text
      {"i̇stanbul", "car", 4},         // i + combining dot above
      {"\u212A", "ASCII", 5},         // KELVIN SIGN lowers to an ASCII k
      {"ßtraße", "car", 6},
  });
}

TEST(FindRecord, TextsThatAreNotUtf8MatchNothing) {
  // The lower-casing refuses them rather than guessing a replacement character.
  const std::vector<Record> list = {rec(1, "Bad\xff", "car"), rec(2, "spa", "c\xc3")};
  EXPECT_FALSE(find_record(list, "bad\xff", "car"));
  EXPECT_FALSE(find_record(list, "Bad\xff", "car"));
  // A truncated multi-byte sequence in the car alone is enough to hide the record, even though the
  // track matches.
  EXPECT_FALSE(find_record(list, "spa", "c\xc3"));
  // The same call on valid text still matches without regard to case.
  EXPECT_EQ(find_record({rec(3, "spa", "car")}, "SPA", "Car")->id, 3);
}

TEST(FindRecord, TrackAndCarMustMatchTheSameRecord) {
  const std::vector<Record> list = {rec(1, "spa", "audi"), rec(2, "monza", "bmw"),
                                    rec(3, "spa", "bmw")};
  EXPECT_EQ(find_record(list, "SPA", "BMW")->id, 3);
  EXPECT_EQ(find_record(list, "Spa", "Audi")->id, 1);
  // monza matches record 2 and audi matches record 1, but no single record has both, so nothing is
  // found.
  EXPECT_FALSE(find_record(list, "monza", "audi"));
}

TEST(FindRecord, AStoredTextLoweringToTheWantedAsciiMatches) {
  // Stored non-ASCII, wanted ASCII, and lowered lengths that differ from the originals.
  const std::vector<Record> list = {rec(1, "\u212Aart", "İ")};
  auto found = find_record(list, "kart", "i̇");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, 1);
  // A plain "i" is a prefix of the lowered "İ", not the whole text, so it does not match.
  EXPECT_FALSE(find_record(list, "kart", "i"));
}

// With a stored 0, any reported best from 1 up to 2'047'377'946 replaces it and anything higher
// does not. With a stored best above 0, only a strictly lower positive value replaces it. A
// negative stored best is never replaced in these cases.
TEST(IsNewBest, Table) {
  struct Case {
    int32_t stored, reported;
    bool replaces;
  } cases[] = {
      {0, 84'321, true},
      {0, 1, true},
      {0, 2'047'377'946, true},
      {0, 2'047'377'947, false},
      {0, INT32_MAX, false},
      {95'000, 94'999, true},
      {95'000, 95'000, false},
      {95'000, 95'001, false},
      {95'000, 1, true},
      {INT32_MAX, 2'147'483'646, true},  // no bound for a stored best above 0
      {-5, 3, false},
      // A reported best of 0 or below is no lap and never replaces a stored best.
      {95'000, 0, false},
      {95'000, -1, false},
      {95'000, INT32_MIN, false},
      {0, 0, false},
      {0, -84'321, false},
      {-5, -6, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_new_best(c.stored, c.reported), c.replaces) << c.stored << " vs " << c.reported;
  }
}

// The size checks pin the exact bytes, so there are no spaces and no trailing newline.
TEST(SerializeGraphic, BothValues) {
  EXPECT_EQ(serialize_graphic({true}), R"({"is_valid_lap":true})");
  EXPECT_EQ(serialize_graphic({true}).size(), 21u);
  EXPECT_EQ(serialize_graphic({false}), R"({"is_valid_lap":false})");
  EXPECT_EQ(serialize_graphic({false}).size(), 22u);
}

// --- cycle sequences -------------------------------------------------------

// The pages of one cycle and what it must send. A missing static page stands for a failed
// mapping; a missing graphics page for a simulator that is not live.
struct Cycle {
  // An empty value here means the reader's static read fails for this cycle.
  std::optional<StaticPage> statics;
  std::optional<GraphicsPage> graphics;
  // These events must come out in this order, compared with app_.take_sent().
  std::vector<Sent> sent;
  // 90ms is the normal pause; a failed static page gives 1000ms.
  std::chrono::milliseconds pause = 90ms;
};

class CycleTable : public telemetry_test::TelemetryFixture {
 protected:
  // The per-cycle message names the cycle, counted from 1, so a failing step of a sequence can be
  // found.
  void run(const std::vector<Cycle>& cycles) {
    for (size_t i = 0; i < cycles.size(); ++i) {
      reader_.statics = cycles[i].statics;
      reader_.graphics = cycles[i].graphics;
      EXPECT_EQ(telemetry_cycle(state_, reader_), cycles[i].pause) << "cycle " << i + 1;
      EXPECT_EQ(app_.take_sent(), cycles[i].sent) << "cycle " << i + 1;
      // The lock is free again between cycles.
      ASSERT_TRUE(app_.app_state->records->lock()) << "cycle " << i + 1;
    }
  }
  // Searches the list under its lock and returns a default Record after flagging the failure, so
  // the calling test can continue.
  Record loaded(int32_t id) {
    auto records = app_.app_state->records->lock();
    for (const auto& r : **records) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "no record " << id;
    return {};
  }

  // Each test starts from a fresh state, so nothing has been sent yet and the first value of every
  // kind counts as a change.
  TelemetryState state_ = fresh_state();
  telemetry_test::ScriptedReader reader_;
};

const StaticPage kMonzaBmw = static_page(u"monza", u"bmw_m4_gt3");
// Empty track and car are how a page with no simulator is scripted.
const StaticPage kNoSimulator = static_page(u"", u"");

// Status 0 is sent once and then not repeated, and no goal record goes out because no record
// matches the empty pair.
TEST_F(CycleTable, NoSimulator) {
  add("monza", "bmw_m4_gt3", 100000, 101000);
  load();
  run({
      {kNoSimulator, std::nullopt, {status_sent(0)}},
      {kNoSimulator, std::nullopt, {}},
      {kNoSimulator, std::nullopt, {}},
  });
  EXPECT_FALSE(state_.last_record);
  EXPECT_EQ(state_.last_status, 0);
}

// With a matching record but no graphics page, an empty goal record goes out in every cycle, while
// the status goes out only once.
TEST_F(CycleTable, SimulatorInItsMenusWithAMatchingRecord) {
  add("monza", "bmw_m4_gt3", 100000, 101000);
  load();
  run({
      {kMonzaBmw, std::nullopt, {empty_goal_sent(), status_sent(0)}},
      {kMonzaBmw, std::nullopt, {empty_goal_sent()}},
      {kMonzaBmw, std::nullopt, {empty_goal_sent()}},
  });
}

// The expected JSON shows the goal time taken from the best time (101000), with 1.0 as both
// percentages for target 100000.
TEST_F(CycleTable, GoingLiveWithARecordThatHasABestAndLeavingAgain) {
  add("monza", "bmw_m4_gt3", 100000, 101000);
  load();
  const Sent record = to_overlay(
      "goal_data",
      R"({"id":1,"track":"monza","target_time":100000,"best_time":101000,"car":"bmw_m4_gt3",)"
      R"("target_diff_percent":1.0,"goal_percent":1.0,"goal_time":101000})");
  run({
      {kMonzaBmw, std::nullopt, {empty_goal_sent(), status_sent(0)}},
      // A first packet id of 0 is no new packet.
      {kMonzaBmw, live(0, 0, 99000), {empty_goal_sent(), status_sent(2), graphic_sent(true)}},
      {kMonzaBmw, live(0, 0, 99000), {record}},
      {kMonzaBmw, live(0, 0, 99000), {}},
      {kMonzaBmw, live(0, 0, 99000, 0), {graphic_sent(false)}},
      // Leaving: the goal record is looked at before the page shows the simulator gone.
      {kMonzaBmw, std::nullopt, {status_sent(0)}},
      {kMonzaBmw, std::nullopt, {empty_goal_sent()}},
      {kMonzaBmw, live(0), {empty_goal_sent(), status_sent(2), graphic_sent(true)}},
      {kMonzaBmw, live(0), {record}},
      // The simulator goes away altogether after a record was sent.
      {kNoSimulator, std::nullopt, {empty_goal_sent(), status_sent(0)}},
      {kNoSimulator, std::nullopt, {}},
  });
}

// loaded(1) reads the list after each edit, so the expected goal record carries the edited fields.
TEST_F(CycleTable, GoalDataFollowsOnlyIdBestAndTargetChanges) {
  add("monza", "bmw_m4_gt3", 100000, 101000);
  load();
  run({
      {kMonzaBmw, live(0), {empty_goal_sent(), status_sent(2), graphic_sent(true)}},
      {kMonzaBmw, live(0), {goal_sent(loaded(1))}},
  });
  // A change of track text alone is not told apart.
  (*app_.app_state->records->lock())->front().track = "MONZA";
  // Only the track's letter case changes here, so nothing is resent.
  run({{static_page(u"MONZA", u"bmw_m4_gt3"), live(0), {}}});
  (*app_.app_state->records->lock())->front().target_time = 99000;
  run({{kMonzaBmw, live(0), {goal_sent(loaded(1))}}});
  (*app_.app_state->records->lock())->front().best_time = std::nullopt;
  run({{kMonzaBmw, live(0), {goal_sent(loaded(1))}}});
}

// Packet 7 is new in the second cycle: the difference is 102000 - 101000 = 1000, and the reported
// best of 0 is not stored. Later cycles with packet 7 are ignored, even with a better best.
TEST_F(CycleTable, UnchangedPacketIdGivesNoDiffAndNoUpdate) {
  add("monza", "bmw_m4_gt3", 100000, 101000);
  load();
  run({
      {kMonzaBmw, live(0), {empty_goal_sent(), status_sent(2), graphic_sent(true)}},
      {kMonzaBmw, live(7, 0, 102000), {goal_sent(loaded(1)), goal_diff_sent(1000)}},
      {kMonzaBmw, live(7, 90000, 105000), {}},
      {kMonzaBmw, live(7, 90000, 99000), {}},
  });
  EXPECT_THAT(stored_rows(), testing::ElementsAre("1|monza|bmw_m4_gt3|100000|101000"));
}

// Without a best there is no goal time, so neither a difference nor a store happens, yet the
// packet id 3 is still remembered.
TEST_F(CycleTable, RecordWithoutABestGivesNoDiffAndNoUpdate) {
  add("monza", "bmw_m4_gt3", 100000, std::nullopt);
  load();
  run({
      {kMonzaBmw, live(0), {empty_goal_sent(), status_sent(2), graphic_sent(true)}},
      {kMonzaBmw, live(3, 90000, 95000), {goal_sent(loaded(1))}},
  });
  EXPECT_EQ(state_.last_packet_id, 3);
  EXPECT_FALSE(state_.last_goal_diff);
  EXPECT_THAT(stored_rows(), testing::ElementsAre("1|monza|bmw_m4_gt3|100000|NULL"));
}

// spa has no record, so neither a goal record nor a difference is sent, but packet 4 is still
// taken as seen.
TEST_F(CycleTable, NoRecordForThePairStillFollowsThePacket) {
  add("monza", "bmw_m4_gt3", 100000, 101000);
  load();
  run({
      {static_page(u"spa", u"bmw_m4_gt3"), live(4, 1, 1), {status_sent(2), graphic_sent(true)}},
  });
  EXPECT_EQ(state_.last_packet_id, 4);
}

TEST_F(CycleTable, NewBestCycleSendsInOrderWithTheDiffOnTheOldGoal) {
  add("spa", "audi_r8_lms_evo_ii", 120000, 119000);
  add("monza", "bmw_m4_gt3", 100000, 101000);  // goal 101000
  load();
  const Record before = loaded(2);
  ASSERT_EQ(before.goal_time, 101000);
  // Everything is due in the first live cycle: the empty goal record, status, graphic, the new
  // best and the difference, which still uses the goal found before the store (101000, where the
  // new best gives 100500).
  run({{kMonzaBmw,
        live(1, 100500, 102000),
        {empty_goal_sent(), status_sent(2), graphic_sent(true), new_data_sent(100500),
         goal_diff_sent(1000)}}});
  EXPECT_THAT(stored_rows(), testing::ElementsAre("1|spa|audi_r8_lms_evo_ii|120000|119000",
                                                  "2|monza|bmw_m4_gt3|100000|100500"));
  const Record after = loaded(2);
  EXPECT_EQ(after.best_time, 100500);
  EXPECT_EQ(after.goal_time, 100500);
  // The next cycle sends the reloaded record, whose best differs.
  run({
      {kMonzaBmw, live(1, 100500, 102000), {goal_sent(after)}},
      {kMonzaBmw, live(2, 100500, 102000), {goal_diff_sent(1500)}},
  });
}

// update_record writes target 98000 to the database, but the in-memory list still holds target
// 100000.
TEST_F(CycleTable, ATargetSavedAfterTheLastLoadSurvivesANewBest) {
  add("monza", "bmw_m4_gt3", 100000, 102000);  // goal 102000
  load();
  run({
      {kMonzaBmw, live(0), {empty_goal_sent(), status_sent(2), graphic_sent(true)}},
      {kMonzaBmw, live(0), {goal_sent(loaded(1))}},
  });
  // The user saves a new target; the simulator reports a new best before the list is reloaded.
  ASSERT_TRUE(update_record(app_, "monza", "bmw_m4_gt3", 98000, 102000));
  // The difference is 101500 - 102000 = -500, using the goal from before the store. The row below
  // keeps the saved target, so the store does not write back the list's old target.
  run({{kMonzaBmw, live(1, 101000, 101500), {new_data_sent(101000), goal_diff_sent(-500)}}});
  EXPECT_THAT(stored_rows(), testing::ElementsAre("1|monza|bmw_m4_gt3|98000|101000"));
  const Record reloaded = loaded(1);
  EXPECT_EQ(reloaded.target_time, 98000);
  EXPECT_EQ(reloaded.best_time, 101000);
  run({{kMonzaBmw, live(1, 101000, 101500), {goal_sent(reloaded)}}});
}

// The difference wraps rather than saturating. INT32_MIN - 1 gives INT32_MAX, and INT32_MAX -
// 100000 gives 2'147'383'647.
TEST_F(CycleTable, GoalDiffWrapsAround) {
  add("monza", "bmw_m4_gt3", 1, 1);          // goal 1
  add("spa", "bmw_m4_gt3", 100000, 100000);  // goal 100000
  load();
  ASSERT_EQ(loaded(1).goal_time, 1);
  ASSERT_EQ(loaded(2).goal_time, 100000);
  const StaticPage spa = static_page(u"spa", u"bmw_m4_gt3");
  run({
      {kMonzaBmw,
       live(1, 0, INT32_MIN),
       {empty_goal_sent(), status_sent(2), graphic_sent(true), goal_diff_sent(INT32_MAX)}},
      {spa, live(2, 0, INT32_MAX), {goal_sent(loaded(2)), goal_diff_sent(2'147'383'647)}},
  });
}

// The first difference is 700. After leaving and coming back with packet 2, and after switching to
// spa with 99700 - 99000 = 700, the same value is not sent again, so the last difference outlives
// both. The graphic also stays unsent because the valid flag is unchanged.
TEST_F(CycleTable, GoalDiffIsNotRepeatedAfterLeavingOrChangingRecord) {
  add("monza", "bmw_m4_gt3", 100000, 100000);
  add("spa", "bmw_m4_gt3", 99000, 99000);
  load();
  const StaticPage spa = static_page(u"spa", u"bmw_m4_gt3");
  run({
      {kMonzaBmw,
       live(1, 0, 100700),
       {empty_goal_sent(), status_sent(2), graphic_sent(true), goal_diff_sent(700)}},
      {kMonzaBmw, std::nullopt, {goal_sent(loaded(1)), status_sent(0)}},
      {kMonzaBmw, live(2, 0, 100700), {empty_goal_sent(), status_sent(2)}},
      {spa, live(3, 0, 99700), {goal_sent(loaded(2))}},
  });
}

// The page finds Monza/BMW_M4_GT3 (id 1, first in the list), and the new best 99000 is written to
// that row only. The difference is 100000 - 101000 = -1000.
TEST_F(CycleTable, LetterCaseOfThePageFindsTheStoredPairAndTheUpdateUsesIt) {
  add("Monza", "BMW_M4_GT3", 100000, 101000);
  add("monza", "bmw_m4_gt3", 100000, 101000);  // differs only in case: loaded second
  load();
  const StaticPage page = static_page(u"MONZA", u"bmw_M4_gt3");
  run({
      {page, live(0), {empty_goal_sent(), status_sent(2), graphic_sent(true)}},
      {page,
       live(1, 99000, 100000),
       {goal_sent(loaded(1)), new_data_sent(99000), goal_diff_sent(-1000)}},
  });
  EXPECT_THAT(stored_rows(), testing::ElementsAre("1|Monza|BMW_M4_GT3|100000|99000",
                                                  "2|monza|bmw_m4_gt3|100000|101000"));
}

// The empty goal record appears, as in the menus test and unlike NoSimulator, which shows the
// page's upper-case Ü found the lower-case stored track.
TEST_F(CycleTable, LatinPageTextFindsItsRecord) {
  add("nürburgring", "bmw_m4_gt3", 100000, 101000);
  load();
  const StaticPage page = static_page(u"N\u00DCRBURGRING", u"bmw_m4_gt3");
  run({{page, std::nullopt, {empty_goal_sent(), status_sent(0)}}});
}

// While the static page fails, the graphics page is not read (one read in total) and the status
// and packet id stay as they were.
TEST_F(CycleTable, FailedStaticPagePausesOneSecondAndChangesNothing) {
  add("monza", "bmw_m4_gt3", 100000, 101000);
  load();
  run({
      {kMonzaBmw, live(0), {empty_goal_sent(), status_sent(2), graphic_sent(true)}},
      {std::nullopt, live(5, 1, 1), {}, 1000ms},
      {std::nullopt, std::nullopt, {}, 1000ms},
  });
  EXPECT_EQ(reader_.graphics_reads, 1);
  EXPECT_EQ(state_.last_status, 2);
  EXPECT_EQ(state_.last_packet_id, 0);
  // After the failures, the goal record follows as it would after any first live cycle.
  run({{kMonzaBmw, live(0), {goal_sent(loaded(1))}}});
}

// The trigger adds a row with a value too large for int32 after every update, so the reload that
// follows the new best fails.
TEST_F(CycleTable, AFailedReloadEmptiesTheListButStillSends) {
  add("monza", "bmw_m4_gt3", 100000, 101000);
  load();
  // The update goes through, then leaves a row whose time no load can read.
  RawDb(home_.record_file())
      .exec(
          "CREATE TRIGGER unreadable AFTER UPDATE ON record BEGIN INSERT INTO record (track, car, "
          "target_time) VALUES ('x', 'y', 9999999999); END");
  run({{kMonzaBmw, live(0), {empty_goal_sent(), status_sent(2), graphic_sent(true)}},
       {kMonzaBmw, live(0), {goal_sent(loaded(1))}}});
  testing::internal::CaptureStdout();
  // The store and both sends still happen in the failing cycle, and only the message is printed.
  run({{kMonzaBmw, live(1, 99000, 101500), {new_data_sent(99000), goal_diff_sent(500)}}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to retrieve records\n");
  EXPECT_TRUE((*app_.app_state->records->lock())->empty());
  // With the list empty, the goal record turns empty and packet 2 finds no record to store into or
  // diff against, but its id is still remembered.
  run({
      {kMonzaBmw, live(1, 99000, 101500), {empty_goal_sent()}},
      {kMonzaBmw, live(2, 98000, 101500), {}},
  });
  EXPECT_EQ(state_.last_packet_id, 2);
}

// A new best through the cycle, around the bounds of what replaces a stored best.
struct StoreCase {
  int32_t stored;
  int32_t reported;
  bool stores;
};

// Gives readable parameter names in gtest failure output.
void PrintTo(const StoreCase& c, std::ostream* os) {
  *os << c.stored << " vs " << c.reported << (c.stores ? ", stored" : ", kept");
}

class StoreBounds : public CycleTable, public testing::WithParamInterface<StoreCase> {};

// Runs the best-time bounds from IsNewBest through a whole cycle, including the store in the
// database.
TEST_P(StoreBounds, ReportedBestIsStoredOnlyWhenItReplacesTheStoredOne) {
  const auto [stored, reported, stores] = GetParam();
  add("monza", "bmw_m4_gt3", 100000, stored);
  load();
  const int32_t goal = *loaded(1).goal_time;
  std::vector<Sent> third = {};
  if (stores) third.push_back(new_data_sent(reported));
  // The expected difference is 100000 - goal, computed unsigned so that it wraps like the cycle's
  // own arithmetic instead of overflowing a signed int.
  third.push_back(goal_diff_sent(static_cast<int32_t>(100000u - static_cast<uint32_t>(goal))));
  run({
      {kMonzaBmw, live(0), {empty_goal_sent(), status_sent(2), graphic_sent(true)}},
      {kMonzaBmw, live(0), {goal_sent(loaded(1))}},
      {kMonzaBmw, live(1, reported, 100000), third},
  });
  EXPECT_EQ(loaded(1).best_time, stores ? reported : stored);
  EXPECT_THAT(stored_rows(), testing::ElementsAre("1|monza|bmw_m4_gt3|100000|" +
                                                  std::to_string(stores ? reported : stored)));
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, StoreBounds,
    testing::Values(StoreCase{0, 84'321, true}, StoreCase{0, 2'047'377'946, true},
                    StoreCase{0, 2'047'377'947, false}, StoreCase{0, INT32_MAX, false},
                    StoreCase{95'000, 94'999, true}, StoreCase{95'000, 95'000, false},
                    StoreCase{95'000, 95'001, false}, StoreCase{95'000, 0, false},
                    StoreCase{95'000, -1, false}, StoreCase{0, 0, false}),
    [](const auto& info) {
      // Test names allow only letters, digits and underscores, so a minus sign is spelled out. The
      // value is negated in 64 bits so that even INT32_MIN would not overflow.
      auto text = [](int32_t v) {
        return (v < 0 ? "minus" : "") + std::to_string(v < 0 ? -int64_t{v} : v);
      };
      return "stored_" + text(info.param.stored) + "_reported_" + text(info.param.reported);
    });

}  // namespace
}  // namespace corvane
