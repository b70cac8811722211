#pragma once

#include <chrono>
#include <deque>

namespace corvane::shell {

// Whether a web process that ended is worth starting again: one that has
// ended `ends` times within `within` would only end again, at the cost of a
// start each time. Once refused, always refused.
class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;

  RestartBudget(int ends, Clock::duration within) : ends_(ends), within_(within) {}

  // One more end at `now`; whether to start the process again.
  bool ended(Clock::time_point now) {
    if (spent_) return false;
    ended_at_.push_back(now);
    while (now - ended_at_.front() > within_)
      ended_at_.pop_front();
    spent_ = static_cast<int>(ended_at_.size()) >= ends_;
    return !spent_;
  }

 private:
  int ends_;
  Clock::duration within_;
  std::deque<Clock::time_point> ended_at_;
  bool spent_ = false;
};

}  // namespace corvane::shell
