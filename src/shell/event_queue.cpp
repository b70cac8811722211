#include "event_queue.h"

#include <nlohmann/json.hpp>

namespace corvane::shell {

std::string emit_script(std::string_view event, std::string_view payload) {
  return "window.__CORVANE__&&window.__CORVANE__.__emit(" +
         nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "," + std::string(payload) + ")";
}

EventQueue::EventQueue(MainThread& main, Deliver deliver)
    : main_(main), deliver_(std::move(deliver)) {}

ShellStatus EventQueue::send(std::string label, std::string event, std::string payload) {
  // The payload becomes part of a script; only JSON may go there.
  if (!nlohmann::json::accept(payload)) {
    return unexpected(ShellError{"the payload of the event " + event + " is not JSON"});
  }
  bool here = std::this_thread::get_id() == main_thread_;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(label), std::move(event), std::move(payload)});
    if (!here && !drain_scheduled_) schedule = drain_scheduled_ = true;
  }
  // On the main thread everything sent before goes first, then this event, so
  // a command's event reaches the page before the command's reply.
  if (here) {
    drain();
  } else if (schedule) {
    main_.post([this] { drain(); });
  }
  return {};
}

void EventQueue::drain() {
  std::vector<Pending> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    drain_scheduled_ = false;
  }
  for (const Pending& pending : batch)
    deliver_(pending.label, pending.event, pending.payload);
}

}  // namespace corvane::shell
