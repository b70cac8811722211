/*
 * Tests dispatch_command against a FakeApp whose store lives in a temporary home. Names must match
 * exactly. Argument errors name the first bad key and the command in backticks and change nothing.
 * Integers must be whole JSON integers within 32 bits, and they reach the store unchanged. The
 * tests also cover replies read back through get_records, the database refusing a second record
 * for a track and car, new_data reloading the shared list until that list is poisoned, and
 * edit_mode switching the overlay's cursor events and sending it an event on each call.
 */
#include "dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands.h"
#include "database.h"
#include "fake_shell.h"
#include "record.h"
#include "temp_home.h"

namespace corvane {
namespace {

using nlohmann::json;
using testing::HasSubstr;

class Dispatch : public testing::Test {
 protected:
  // Every test needs the store, so a failed connection stops the test before any command runs.
  void SetUp() override { ASSERT_TRUE(app_.store_connection()); }

  CommandAnswer call(std::string_view name, const std::string& args) {
    return dispatch_command(name, json::parse(args), app_);
  }
  std::vector<Record> stored() { return get_records(app_); }

  // Declared before app_, so the temporary home is set up before the application is built and
  // removed after it is destroyed.
  TempHome home_;
  FakeApp app_;
};

TEST_F(Dispatch, UnknownNamesAreRejectedWithTheNameAsSent) {
  // Case differences, a trailing space, a shorter name and the empty name are all unknown.
  for (std::string name : {"Get_records", "get_records ", "get_record", "", "GET_RECORDS"}) {
    auto answer = call(name, "{}");
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), json("command " + name + " not found"));
  }
  EXPECT_TRUE(app_.take_sent().empty());
}

// Null, strings, booleans and values outside the 32-bit range are refused, and so are numbers
// written with a fraction or exponent, even 1.0 or 8.35e4. A non-object, or one missing track, is
// reported at track even when another key is also bad.
TEST_F(Dispatch, ArgumentRejectionsNameTheFirstBadKeyAndTheCommand) {
  struct Case {
    const char* command;
    const char* args;
    const char* key;
  } cases[] = {
      {"add_record", R"({"track":"monza","car":"bmw_m4_gt3","targetTime":null,"bestTime":1})",
       "targetTime"},
      {"add_record", R"({"track":"monza","targetTime":1})", "car"},
      {"add_record", R"({"track":"monza","car":"c","targetTime":2147483648,"bestTime":1})",
       "targetTime"},
      {"add_record", R"({"track":"monza","car":"c","targetTime":-2147483649,"bestTime":1})",
       "targetTime"},
      {"add_record", R"({"track":"monza","car":"c","targetTime":83500.5,"bestTime":1})",
       "targetTime"},
      {"add_record", R"({"track":"monza","car":"c","targetTime":8.35e4,"bestTime":1})",
       "targetTime"},
      {"add_record", R"({"track":"monza","car":"c","targetTime":1.0,"bestTime":1})", "targetTime"},
      {"add_record", R"({"track":"monza","car":"c","targetTime":"1","bestTime":1})", "targetTime"},
      {"add_record", R"({"track":"monza","car":"c","targetTime":1,"bestTime":true})", "bestTime"},
      {"update_record", R"({"track":1,"car":"c","targetTime":1,"bestTime":1})", "track"},
      {"update_record", R"({"car":null})", "track"},
      {"update_record", "[]", "track"},
      {"edit_mode", R"({"value":"true"})", "value"},
      {"edit_mode", R"({"value":1})", "value"},
      {"edit_mode", R"({"value":null})", "value"},
      {"edit_mode", "{}", "value"},
  };
  // An overlay is present, so the edit_mode cases fail on their value and not on a missing window.
  app_.windows.push_back(std::make_shared<FakeApp::FakeWindow>("overlay"));
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command << " " << c.args;
    ASSERT_TRUE(answer.error().is_string());
    std::string text = answer.error().get<std::string>();
    EXPECT_THAT(text, HasSubstr(std::string("`") + c.key + "`")) << c.args;
    EXPECT_THAT(text, HasSubstr(std::string("`") + c.command + "`")) << c.args;
  }
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(app_.windows[0]->calls.empty());
  EXPECT_TRUE(app_.take_sent().empty());
}

TEST_F(Dispatch, MissingKeyTextSaysWhichKeyIsMissing) {
  auto answer = call("add_record", R"({"track":"monza"})");
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error().get<std::string>(),
              HasSubstr("command add_record missing required key car"));
}

TEST_F(Dispatch, IntegersAtTheEdgesReachTheStatementUnchanged) {
  // The extra key x is ignored. 2147483647 is the largest 32-bit value, and the update below uses
  // the smallest.
  auto added = call("add_record",
                    R"({"track":"monza","car":"c","targetTime":2147483647,"bestTime":-5,"x":1})");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, json(nullptr));
  auto list = stored();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].target_time, 2147483647);
  EXPECT_EQ(list[0].best_time, -5);

  auto updated =
      call("update_record", R"({"track":"monza","car":"c","targetTime":-2147483648,"bestTime":0})");
  ASSERT_TRUE(updated);
  list = stored();
  EXPECT_EQ(list[0].target_time, -2147483648);
  EXPECT_EQ(list[0].best_time, 0);
}

TEST_F(Dispatch, GetRecordsRepliesWithTheValueFormInLoadOrder) {
  // An empty store replies with an empty array, not null.
  EXPECT_EQ(*call("get_records", "{}"), json::array());
  ASSERT_TRUE(
      call("add_record", R"({"track":"spa","car":"c","targetTime":137000,"bestTime":140000})"));
  ASSERT_TRUE(
      call("add_record", R"({"track":"monza","car":"c","targetTime":107000,"bestTime":0})"));
  // get_records ignores its arguments.
  auto reply = call("get_records", R"({"ignored":true})");
  ASSERT_TRUE(reply);
  auto list = stored();
  ASSERT_EQ(reply->size(), 2u);
  EXPECT_EQ((*reply)[0], record_to_value(list[0]));
  EXPECT_EQ((*reply)[1], record_to_value(list[1]));
  // The reply follows the stored order, and here the first record added comes first.
  EXPECT_EQ((*reply)[0]["track"], "spa");
}

TEST_F(Dispatch, ASecondAddOfThePairIsRejectedWithTheDatabaseMessage) {
  const char* args = R"({"track":"spa","car":"c","targetTime":1,"bestTime":2})";
  ASSERT_TRUE(call("add_record", args));
  auto again = call("add_record", args);
  ASSERT_FALSE(again);
  // The error carries the database's own text, which mentions the UNIQUE constraint.
  EXPECT_THAT(again.error().get<std::string>(), HasSubstr("UNIQUE"));
  EXPECT_EQ(stored().size(), 1u);
  // Updating a pair that is not stored succeeds without adding a record.
  EXPECT_TRUE(
      call("update_record", R"({"track":"nowhere","car":"c","targetTime":1,"bestTime":2})"));
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(Dispatch, NewDataReloadsAndIsRejectedOncePoisoned) {
  ASSERT_TRUE(call("add_record", R"({"track":"spa","car":"c","targetTime":1,"bestTime":2})"));
  EXPECT_EQ(*call("new_data", "null"), json(nullptr));
  // new_data has reloaded the shared list from the store.
  EXPECT_EQ((*app_.app_state->records->lock())->size(), 1u);
  try {
    // Throwing while the lock is held leaves the list poisoned. After that, new_data fails while
    // get_records still answers.
    auto held = app_.app_state->records->lock();
    throw std::runtime_error("the telemetry task fails while it holds the list");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(call("new_data", "{}"));
  EXPECT_TRUE(call("get_records", "{}"));
}

TEST_F(Dispatch, EditModeWithoutAnOverlayChangesNothing) {
  auto answer = call("edit_mode", R"({"value":true})");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().is_string());
  EXPECT_TRUE(app_.take_sent().empty());
}

TEST_F(Dispatch, EditModeSwitchesTheMouseAndTellsTheOverlayEachTime) {
  auto overlay = std::make_shared<FakeApp::FakeWindow>("overlay");
  app_.windows.push_back(overlay);
  ASSERT_TRUE(call("edit_mode", R"({"value":true})"));
  ASSERT_TRUE(call("edit_mode", R"({"value":false})"));
  ASSERT_TRUE(call("edit_mode", R"({"value":false})"));
  using Call = std::pair<std::string, std::string>;
  // The setter receives the opposite of value, and repeating false still calls it and sends the
  // event again.
  EXPECT_EQ(overlay->calls, (std::vector<Call>{{"ignore_cursor_events", "false"},
                                               {"ignore_cursor_events", "true"},
                                               {"ignore_cursor_events", "true"}}));
  EXPECT_EQ(app_.take_sent(), (std::vector<FakeApp::Sent>{{"overlay", "edit_mode", "true"},
                                                          {"overlay", "edit_mode", "false"},
                                                          {"overlay", "edit_mode", "false"}}));
}

TEST_F(Dispatch, EditModeRefusedChangeSendsNoEvent) {
  auto overlay = std::make_shared<FakeApp::FakeWindow>("overlay");
  // When the setter fails, no event is sent. When only sending fails, the command still reports
  // failure.
  overlay->failing_setter = "ignore_cursor_events";
  app_.windows.push_back(overlay);
  EXPECT_FALSE(call("edit_mode", R"({"value":true})"));
  EXPECT_TRUE(app_.take_sent().empty());
  overlay->failing_setter.clear();
  app_.fail_emits = true;
  EXPECT_FALSE(call("edit_mode", R"({"value":true})"));
}

}  // namespace
}  // namespace corvane
