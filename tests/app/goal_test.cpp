#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "database.h"

namespace corvane {
namespace {

struct GoalCase {
  int32_t target;
  int32_t best;
  float diff;
  float goal_percent;
  int32_t goal_time;
};

class ComputeGoal : public testing::TestWithParam<GoalCase> {};

// The percentages are compared exactly against the single-precision value of
// the decimal, as the load's JSON would carry it.
TEST_P(ComputeGoal, MatchesWorkedValues) {
  const GoalCase& c = GetParam();
  auto goal = compute_goal(c.target, c.best);
  ASSERT_TRUE(goal.has_value());
  EXPECT_EQ(goal->target_diff_percent, c.diff);
  EXPECT_EQ(goal->goal_percent, c.goal_percent);
  EXPECT_EQ(goal->goal_time, c.goal_time);
}

constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, ComputeGoal,
    testing::Values(
        GoalCase{100000, 102345, 2.35f, 2.0f, 102000}, GoalCase{100000, 99000, -1.0f, -1.0f, 99000},
        GoalCase{120000, 121199, 1.0f, 1.0f, 121200}, GoalCase{100000, 100499, 0.5f, 0.5f, 100500},
        GoalCase{100000, 100494, 0.49f, 0.0f, 100000},
        GoalCase{100000, 98990, -1.01f, -1.5f, 98500}, GoalCase{90000, 92000, 2.22f, 2.0f, 91800},
        GoalCase{800, 801, 0.13f, 0.0f, 800}, GoalCase{800, 799, -0.13f, -0.5f, 796},
        GoalCase{100100, 100601, 0.5f, 0.5f, 100601}, GoalCase{100000, 0, 0.0f, 0.0f, 100000},
        // the margin to hundredths reaches a multiple of 0.5
        GoalCase{100000, 100496, 0.5f, 0.5f, 100500}, GoalCase{100000, 99499, -0.5f, -0.5f, 99500},
        // a target of 0
        GoalCase{0, 5000, kInf, kInf, 0}, GoalCase{0, -5000, -kInf, -kInf, 0},
        GoalCase{0, 0, 0.0f, 0.0f, 0}),
    [](const auto& info) {
      auto name = [](int32_t v) {
        std::string text = std::to_string(v);
        if (v < 0) text[0] = 'm';
        return text;
      };
      return "t" + name(info.param.target) + "_b" + name(info.param.best);
    });

TEST(ComputeGoal, AbsentBestGivesNothing) {
  EXPECT_FALSE(compute_goal(100000, std::nullopt).has_value());
}

TEST(ComputeGoal, ZeroBestIsPositiveZeroWhateverTheTarget) {
  for (int32_t target : {100000, 0, -100000}) {
    auto goal = compute_goal(target, 0);
    ASSERT_TRUE(goal);
    EXPECT_EQ(goal->target_diff_percent, 0.0f);
    EXPECT_FALSE(std::signbit(goal->target_diff_percent)) << target;
  }
}

TEST(ComputeGoal, SlightlyFasterBestGivesNegativeZero) {
  auto goal = compute_goal(100000, 99996);
  ASSERT_TRUE(goal);
  EXPECT_EQ(goal->target_diff_percent, 0.0f);
  EXPECT_TRUE(std::signbit(goal->target_diff_percent));
  EXPECT_TRUE(std::signbit(goal->goal_percent));
  EXPECT_EQ(goal->goal_time, 100000);
}

TEST(ComputeGoal, SaturatesAndWraps) {
  auto goal = compute_goal(1, 2147483647);
  ASSERT_TRUE(goal);
  EXPECT_NEAR(goal->target_diff_percent, 2.147e11f, 0.001e11f);
  EXPECT_NEAR(goal->goal_percent, 2.147e11f, 0.001e11f);
  // k saturates to 2147483647, plus the target of 1 wraps around.
  EXPECT_EQ(goal->goal_time, std::numeric_limits<int32_t>::min());
}

TEST(ComputeGoal, SaturatesDownwards) {
  // k would be about best - target, below the 32-bit range: it saturates to
  // the minimum, and adding the target does not overflow.
  auto goal = compute_goal(1000, std::numeric_limits<int32_t>::min());
  ASSERT_TRUE(goal);
  EXPECT_EQ(goal->goal_time, std::numeric_limits<int32_t>::min() + 1000);
}

}  // namespace
}  // namespace corvane
