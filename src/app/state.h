#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "database.h"
#include "panic.h"
#include "record.h"
#include "shell_api.h"

namespace corvane {

// A mutex with its value and a poisoned mark. A holder that leaves by an
// exception (a fatal error) marks it poisoned for good, and from then on every
// take fails.
template <class T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
      owner_->mutex_.unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex* owner)
        : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    PoisonableMutex* owner_;
    int exceptions_;
  };

  PoisonableMutex() = default;
  explicit PoisonableMutex(T value) : value_(std::move(value)) {}
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  // Waits for the lock; nothing when the lock is poisoned.
  std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_.load(std::memory_order_acquire)) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(this);
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

using RecordList = PoisonableMutex<std::vector<Record>>;

// The one managed application state.
//
// Lock order: whoever needs both takes `records` first, then `db` (the
// telemetry cycle storing a best, the command new_data); `db` is held for one
// statement at a time. Taking them the other way round can deadlock.
struct AppState {
  std::shared_ptr<RecordList> records = std::make_shared<RecordList>();
  PoisonableMutex<std::optional<Connection>> db;
};

// Runs one record-store operation on the working connection under the db lock
// and hands back its result unchanged.
template <class Op>
auto with_connection(AppHandle& app, Op&& operation)
    -> decltype(std::forward<Op>(operation)(std::declval<Connection&>())) {
  AppState* state = app.state().try_get<AppState>();
  if (state == nullptr) fatal("state() called before manage() for AppState");
  auto guard = state->db.lock();
  if (!guard) fatal("The database lock is poisoned");
  std::optional<Connection>& connection = **guard;
  if (!connection) fatal("No database connection");
  return std::forward<Op>(operation)(*connection);
}

}  // namespace corvane
