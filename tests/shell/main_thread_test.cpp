/*
 * Tests MainThread, which takes work posted from any thread and runs it when its GMainContext is
 * iterated on the thread that drives it. Each fixture test gets a fresh context, and the test's
 * own thread iterates it, so nothing posted runs until run_pending drains it. The tests check that
 * each poster's work keeps its order, and that work posted from running work waits behind what was
 * already queued. They also check that posted callables are freed whether they ran or were
 * destroyed with the context. Last, an escaping exception must become one FatalError with a single
 * panic line, after which neither posted nor guarded work runs.
 */
#include "main_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "panic.h"

namespace corvane::shell {
namespace {

using testing::HasSubstr;

// A main thread of its own for each test: the test's thread runs its context.
class MainThreadTest : public testing::Test {
 protected:
  // Iterates without blocking until a pass dispatches nothing, so work queued by work that ran in
  // an earlier pass also runs before this returns.
  void run_pending() {
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
  }

  // Declared before main_, so the context exists when main_ is built, and main_ is destroyed
  // first.
  GMainContextPtr context_{g_main_context_new()};
  MainThread main_{context_.get()};
};

TEST_F(MainThreadTest, WorkFromManyThreadsRunsHereInTheOrderEachPostedIt) {
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  std::vector<std::pair<int, int>> ran;  // touched on this thread only
  bool elsewhere = false;
  const auto here = std::this_thread::get_id();
  {
    // The jthreads join at the end of this block, so every post has been made before anything
    // below runs.
    std::vector<std::jthread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          main_.post([&, t, i] {
            elsewhere |= std::this_thread::get_id() != here;
            ran.emplace_back(t, i);
          });
        }
      });
    }
  }
  EXPECT_TRUE(ran.empty()) << "work ran before the main thread turned to it";
  run_pending();

  ASSERT_EQ(ran.size(), size_t{kThreads * kEach});
  EXPECT_FALSE(elsewhere);
  // next[t] is the index expected next from poster t: posters may interleave freely, but each
  // one's items must arrive 0, 1, …, 99.
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : ran)
    EXPECT_EQ(i, next[t]++) << "thread " << t;
}

TEST_F(MainThreadTest, WorkPostedWhileRunningGoesAfterWhatWasQueued) {
  std::vector<std::string> ran;
  main_.post([&] {
    ran.push_back("first");
    // This lands behind "second", which was already queued when first ran.
    main_.post([&] { ran.push_back("posted by first"); });
  });
  main_.post([&] { ran.push_back("second"); });
  run_pending();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first"}));
}

// Uses its own context instead of the fixture's, so that the context's last reference can be
// dropped within the test.
TEST(MainThread, WorkIsFreedWhetherItRanOrItsSourceWentUnrun) {
  auto token = std::make_shared<int>(0);
  GMainContextPtr context(g_main_context_new());
  {
    MainThread main(context.get());
    main.post([token] { ++*token; });
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    EXPECT_EQ(*token, 1);
    // A count of 1 means the copy of the lambda that held token was destroyed once it had run.
    EXPECT_EQ(token.use_count(), 1) << "the work that ran is still held";

    main.post([token] { ++*token; });
    EXPECT_EQ(token.use_count(), 2);
  }
  // The last reference of the context destroys its sources with their work.
  context.reset();
  EXPECT_EQ(*token, 1);
  EXPECT_EQ(token.use_count(), 1) << "the work that never ran was not freed";
}

TEST_F(MainThreadTest, AnEscapingExceptionBecomesTheFatalErrorAndStopsFurtherWork) {
  struct Case {
    const char* name;
    std::function<void()> work;
    const char* panic_text;
  };
  const Case cases[] = {
      {"a standard exception", [] { throw std::runtime_error("boom in a callback"); },
       "boom in a callback"},
      {"something else", [] { throw 42; }, "an unknown exception"},
      {"a fatal error", [] { fatal("already reported"); }, "already reported"},
  };
  // Each case gets a fresh MainThread on the shared context, because once one has failed it runs
  // no more work.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainThread main(context_.get());
    bool later_ran = false;
    main.post(c.work);
    main.post([&] { later_ran = true; });

    testing::internal::CaptureStderr();
    run_pending();
    std::string err = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(main.failure());
    try {
      std::rethrow_exception(main.failure());
    } catch (const FatalError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.panic_text));
    } catch (...) {
      ADD_FAILURE() << "the failure is not a fatal error";
    }
    // One panic line, whether the error was fatal already or not.
    EXPECT_THAT(err, testing::StartsWith("Panic: "));
    EXPECT_THAT(err, HasSubstr(c.panic_text));
    // Counting newlines pins the output to a single line in all three cases.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(later_ran);

    bool guarded_ran = false;
    // guarded is refused as well once a failure is stored.
    main.guarded([&] { guarded_ran = true; });
    EXPECT_FALSE(guarded_ran);
  }
}

}  // namespace
}  // namespace corvane::shell
