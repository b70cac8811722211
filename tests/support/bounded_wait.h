#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

// Runs `body` on a thread of its own and waits up to `limit` for it to end. When it has not ended
// by then, `unblock` is called again and again until it has, so that a body stuck on a fault
// makes the test fail instead of hang. Gives whether the body ended within `limit`.
inline bool ends_within(std::chrono::milliseconds limit, std::function<void()> body,
                        const std::function<void()>& unblock) {
  std::packaged_task<void()> task(std::move(body));
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool in_time = done.wait_for(limit) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    unblock();
  }
  runner.join();
  done.get();  // an exception of the body goes on here
  return in_time;
}
