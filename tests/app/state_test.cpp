/*
 * Tests PoisonableMutex and with_connection. lock() on PoisonableMutex gives an empty result once
 * the mutex is poisoned; otherwise it gives a guard that is dereferenced twice to reach the value.
 * with_connection runs an operation on the app's stored connection while holding app_state->db. If
 * an exception leaves a hold, the mutex is poisoned for every later lock on any thread, but a
 * normal scope exit does not poison it. with_connection turns a missing connection or a poisoned
 * lock into a FatalError with a message on stderr, while a database error comes back as a value
 * and leaves the lock usable.
 */
#include "state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "fake_shell.h"
#include "temp_home.h"

namespace corvane {
namespace {

using testing::HasSubstr;

TEST(PoisonableMutex, NormalReleaseLeavesItUsable) {
  PoisonableMutex<int> m(1);
  {
    auto g = m.lock();
    ASSERT_TRUE(g);
    **g = 2;
  }
  auto g = m.lock();
  ASSERT_TRUE(g);
  EXPECT_EQ(**g, 2);
  EXPECT_FALSE(m.is_poisoned());
}

TEST(PoisonableMutex, HolderEndedByAnErrorPoisonsForEveryLaterTake) {
  PoisonableMutex<int> m(1);
  // The throw leaves the block while g still holds the lock, and that unwinding is what poisons m.
  EXPECT_THROW(
      {
        auto g = m.lock();
        throw std::runtime_error("holder fails");
      },
      std::runtime_error);
  EXPECT_TRUE(m.is_poisoned());
  EXPECT_FALSE(m.lock());
  EXPECT_FALSE(m.lock());
  bool other_thread_got_it = true;
  // A fresh thread also gets nothing, so the poison belongs to the mutex, not to the thread that
  // failed.
  std::thread([&] { other_thread_got_it = m.lock().has_value(); }).join();
  EXPECT_FALSE(other_thread_got_it);
}

TEST(PoisonableMutex, AnErrorThatIsNotInsideTheHoldDoesNotPoison) {
  PoisonableMutex<int> m(1);
  try {
    { auto g = m.lock(); }
    // The scope of g has already closed here, so the lock was released before the error was
    // thrown.
    throw std::runtime_error("after the release");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.lock());
}

class WithConnection : public testing::Test {
 protected:
  // An ASSERT in a helper returns only from the helper, so the calling test goes on even if
  // storing failed.
  void store_connection() { ASSERT_TRUE(app_.store_connection()); }
  TempHome home_;
  FakeApp app_;
};

TEST_F(WithConnection, WithoutAConnectionIsFatalAndPoisonsTheLock) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(with_connection(app_, [](Connection&) { return 0; }), FatalError);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("No database connection"));
  EXPECT_TRUE(app_.app_state->db.is_poisoned());
}

TEST_F(WithConnection, WithoutAppStateIsFatal) {
  class Bare : public FakeApp {
   public:
    corvane::StateStore& state() override { return empty_; }
    corvane::StateStore empty_;
  } bare;
  testing::internal::CaptureStderr();
  EXPECT_THROW(with_connection(bare, [](Connection&) { return 0; }), FatalError);
  testing::internal::GetCapturedStderr();
}

TEST_F(WithConnection, DatabaseErrorComesBackAndTheNextCallWorks) {
  store_connection();
  auto insert = [](Connection& c) { return insert_record("monza", "bmw_m4_gt3", 1, 1, c); };
  EXPECT_TRUE(with_connection(app_, insert));
  auto again = with_connection(app_, insert);
  ASSERT_FALSE(again);
  // The second insert of the same pair fails with SQLite's extended unique-constraint code, which
  // is returned rather than thrown.
  EXPECT_EQ(again.error().code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_FALSE(app_.app_state->db.is_poisoned());
  auto loaded = with_connection(app_, [](Connection& c) { return load_records(c); });
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->size(), 1u);
}

TEST_F(WithConnection, FatalErrorInsideTheOperationPoisonsEveryLaterCall) {
  store_connection();
  testing::internal::CaptureStderr();
  // The explicit int return type gives the lambda a type to return, since its body only calls
  // fatal.
  EXPECT_THROW(with_connection(app_, [](Connection&) -> int { fatal("operation failed"); }),
               FatalError);
  EXPECT_THROW(with_connection(app_, [](Connection&) { return 0; }), FatalError);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("operation failed"));
  EXPECT_THAT(err, HasSubstr("poisoned"));
}

TEST_F(WithConnection, TwoThreadsNeverInterleave) {
  store_connection();
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  auto worker = [&] {
    for (int i = 0; i < 200; ++i) {
      with_connection(app_, [&](Connection&) {
        // fetch_add returns the count from before this thread entered, so a nonzero value means
        // another thread was inside at the same time.
        if (inside.fetch_add(1) != 0) overlaps++;
        std::this_thread::yield();
        inside.fetch_sub(1);
        return 0;
      });
    }
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(WithConnection, LockIsReleasedBeforeTheCallerSeesTheResult) {
  store_connection();
  with_connection(app_, [](Connection&) { return 0; });
  // Taken on a thread of its own: a lock still held would block that thread, not the test. The
  // thread keeps the state alive in case it is still waiting when the test ends.
  std::promise<bool> taken;
  std::future<bool> result = taken.get_future();
  std::thread([state = app_.app_state, taken = std::move(taken)]() mutable {
    taken.set_value(state->db.lock().has_value());
  }).detach();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the lock is still held after the call returned";
  EXPECT_TRUE(result.get());
}

}  // namespace
}  // namespace corvane
