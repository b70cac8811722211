/*
 * Tests the two JSON forms of a Record. The text form, from serialize_record_json, is appended to
 * a buffer with members in declaration order and floats at their shortest single-precision text.
 * The value form, from record_to_value, is a nlohmann::json whose dump sorts the keys and widens
 * floats to double. Both forms write absent optionals and non-finite floats as null and must
 * escape strings alike.
 */
#include "record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

// These values match a compute_goal case: target 100000 and best 102345 give 2.35 percent over, a
// goal of 2.0 percent and a goal time of 102000.
Record worked_example() {
  Record r;
  r.id = 7;
  r.track = "monza";
  r.target_time = 100000;
  r.best_time = 102345;
  r.car = "mercedes_amg_gt3_evo";
  r.target_diff_percent = 2.35f;
  r.goal_percent = 2.0f;
  r.goal_time = 102000;
  return r;
}

std::string text_form(const Record& r) {
  std::string out;
  serialize_record_json(r, out);
  return out;
}

TEST(RecordJson, WorkedExampleTextForm) {
  std::string text = text_form(worked_example());
  EXPECT_EQ(text, R"({"id":7,"track":"monza","target_time":100000,"best_time":102345,)"
                  R"("car":"mercedes_amg_gt3_evo","target_diff_percent":2.35,"goal_percent":2.0,)"
                  R"("goal_time":102000})");
  // Pinning the length as well catches any stray space or extra member.
  EXPECT_EQ(text.size(), 158u);
}

TEST(RecordJson, EmptyRecordTextForm) {
  // empty_record has no best time, so every derived member is null while the integers are 0 and
  // the strings are empty.
  EXPECT_EQ(text_form(empty_record()),
            R"({"id":0,"track":"","target_time":0,"best_time":null,"car":"",)"
            R"("target_diff_percent":null,"goal_percent":null,"goal_time":null})");
}

TEST(RecordJson, AppendsToExistingBuffer) {
  std::string out = "prefix";
  serialize_record_json(empty_record(), out);
  // The serializer appends and keeps what the buffer already holds.
  EXPECT_TRUE(out.starts_with("prefix{\"id\":0,"));
}

TEST(RecordJson, WorkedExampleValueForm) {
  EXPECT_EQ(record_to_value(worked_example()).dump(),
            R"({"best_time":102345,"car":"mercedes_amg_gt3_evo","goal_percent":2.0,)"
            R"("goal_time":102000,"id":7,"target_diff_percent":2.3499999046325684,)"
            R"("target_time":100000,"track":"monza"})");
}

struct FloatCase {
  float value;
  const char* text;        // text form
  const char* value_form;  // value form, as the reply writes it
};

class FloatForms : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatForms, BothForms) {
  const FloatCase& c = GetParam();
  std::string text;
  append_json_float(c.value, text);
  EXPECT_EQ(text, c.text);

  Record r = empty_record();
  r.best_time = 1;
  r.goal_time = 1;
  r.target_diff_percent = c.value;
  // goal_percent is checked alongside to show that each percentage gets its own form.
  r.goal_percent = 0.5f;
  nlohmann::json v = record_to_value(r);
  EXPECT_EQ(v["target_diff_percent"].dump(), c.value_form);
  EXPECT_EQ(v["goal_percent"].dump(), "0.5");
}

constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, FloatForms,
    testing::Values(FloatCase{2.35f, "2.35", "2.3499999046325684"}, FloatCase{2.0f, "2.0", "2.0"},
                    FloatCase{-1.0f, "-1.0", "-1.0"}, FloatCase{0.5f, "0.5", "0.5"},
                    FloatCase{0.0f, "0.0", "0.0"}, FloatCase{-0.0f, "-0.0", "-0.0"},
                    FloatCase{0.01f, "0.01", "0.009999999776482582"},
                    FloatCase{33.33f, "33.33", "33.33000183105469"},
                    FloatCase{100000.0f, "100000.0", "100000.0"},
                    FloatCase{0.000001f, "0.000001", "9.999999974752427e-07"},
                    FloatCase{1.5e-7f, "1.5e-7", "1.500000053056283e-07"},
                    FloatCase{1e13f, "1e13", "9999999827968.0"},
                    FloatCase{9999999e6f, "9999999000000.0", "9999998779392.0"},
                    FloatCase{2.1474837e11f, "214748360000.0", "214748364800.0"},
                    FloatCase{-123.456f, "-123.456", "-123.45600128173828"},
                    FloatCase{std::numeric_limits<float>::max(), "3.4028235e38",
                              "3.4028234663852886e+38"},
                    FloatCase{kInf, "null", "null"}, FloatCase{-kInf, "null", "null"},
                    FloatCase{std::nanf(""), "null", "null"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(RecordJson, NegativeZeroKeepsItsSignInTheValueForm) {
  Record r;
  r.target_diff_percent = -0.0f;
  // The member is read as a double without dumping, so the sign bit is checked on the stored value
  // itself.
  double d = record_to_value(r)["target_diff_percent"].get<double>();
  EXPECT_EQ(d, 0.0);
  EXPECT_TRUE(std::signbit(d));
}

TEST(RecordJson, RecordWithoutBestIsNullInBothForms) {
  Record r;
  r.id = 3;
  r.track = "spa";
  r.target_time = 137000;
  r.car = "bmw_m4_gt3";
  EXPECT_EQ(text_form(r),
            R"({"id":3,"track":"spa","target_time":137000,"best_time":null,"car":"bmw_m4_gt3",)"
            R"("target_diff_percent":null,"goal_percent":null,"goal_time":null})");
  EXPECT_EQ(record_to_value(r).dump(),
            R"({"best_time":null,"car":"bmw_m4_gt3","goal_percent":null,"goal_time":null,)"
            R"("id":3,"target_diff_percent":null,"target_time":137000,"track":"spa"})");
}

TEST(RecordJson, InfinitePercentagesAreNullWhileGoalTimeStays) {
  Record r;
  r.best_time = 5;
  r.target_diff_percent = kInf;
  r.goal_percent = kInf;
  r.goal_time = 0;
  EXPECT_NE(text_form(r).find(R"("target_diff_percent":null,"goal_percent":null,"goal_time":0})"),
            std::string::npos);
  nlohmann::json v = record_to_value(r);
  EXPECT_TRUE(v["target_diff_percent"].is_null());
  EXPECT_TRUE(v["goal_percent"].is_null());
  // A goal time of 0 stays an ordinary integer, while the infinite percentages have no JSON number
  // and become null.
  EXPECT_EQ(v["goal_time"], 0);
}

TEST(RecordJson, IntegerLimitsAreWrittenInFull) {
  Record r;
  // The int32 extremes must come out as full decimal digits in both forms.
  r.id = std::numeric_limits<int32_t>::min();
  r.target_time = std::numeric_limits<int32_t>::max();
  EXPECT_TRUE(
      text_form(r).starts_with(R"({"id":-2147483648,"track":"","target_time":2147483647,)"));
  nlohmann::json v = record_to_value(r);
  EXPECT_EQ(v.dump().find(R"("id":-2147483648)") != std::string::npos, true);
  EXPECT_EQ(v.dump().find(R"("target_time":2147483647)") != std::string::npos, true);
}

struct EscapeCase {
  std::string track;
  std::string json;
};

class Escapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, TextAndValueFormAgree) {
  Record r;
  r.track = GetParam().track;
  std::string text = text_form(r);
  // In the text form target_time follows the track, so the search anchors the escaped string at
  // both ends.
  EXPECT_NE(text.find("\"track\":" + GetParam().json + ",\"target_time\""), std::string::npos)
      << text;
  // In the value form the track is the last member.
  EXPECT_TRUE(record_to_value(r).dump().ends_with("\"track\":" + GetParam().json + "}"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Escapes,
    testing::Values(EscapeCase{"a\"b", R"("a\"b")"}, EscapeCase{"a\\b", R"("a\\b")"},
                    EscapeCase{"a\tb", R"("a\tb")"}, EscapeCase{"\b\f\n\r", R"("\b\f\n\r")"},
                    EscapeCase{"x\x01y", R"("x\u0001y")"}, EscapeCase{"\x1f", R"("\u001f")"},
                    EscapeCase{"\x7f", "\"\x7f\""}, EscapeCase{"a/b", R"("a/b")"},
                    EscapeCase{"n\xC3\xBCrburgring", "\"n\xC3\xBCrburgring\""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace corvane
