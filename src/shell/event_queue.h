#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "main_thread.h"
#include "shell_api.h"

namespace corvane::shell {

// The script that hands one event to a page's listeners.
std::string emit_script(std::string_view event, std::string_view payload);

// Events on their way into the pages, delivered on the main thread in the
// order they were sent, from whichever thread.
class EventQueue {
 public:
  // Hands one event to the windows labelled `label`, or to every window when
  // `label` is empty. Called on the main thread.
  using Deliver = std::function<void(const std::string& label, const std::string& event,
                                     const std::string& payload)>;

  // Made on the main thread; lives as long as work posted to `main` may run.
  EventQueue(MainThread& main, Deliver deliver);
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // `label` empty: every window. A payload that is not JSON is refused.
  ShellStatus send(std::string label, std::string event, std::string payload);

 private:
  struct Pending {
    std::string label;  // empty: every window
    std::string event;
    std::string payload;
  };
  void drain();

  MainThread& main_;
  Deliver deliver_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<Pending> queue_;
  bool drain_scheduled_ = false;
};

}  // namespace corvane::shell
