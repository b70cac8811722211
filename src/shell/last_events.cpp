/*
 * Records each event sent so it can be replayed to a page whose web process started again. Each
 * name keeps its last send and, for every other name, the last send as it stood then. Sends are
 * shared through shared_ptr, so one send can sit in several entries.
 */
#include "last_events.h"

#include <algorithm>

namespace corvane::shell {

void LastEvents::sent(std::string_view name, std::string_view payload) {
  // The order counter only grows, so sends are sorted by it later.
  auto sent = std::make_shared<const Sent>(
      Sent{next_order_++, Event{std::string(name), std::string(payload)}});
  std::vector<std::shared_ptr<const Sent>> before;
  Last* same = nullptr;
  for (Last& last : last_) {
    if (last.sent->event.name == name) {
      same = &last;
    } else {
      before.push_back(last.sent);
    }
  }
  if (same == nullptr) {
    last_.push_back({std::move(sent), std::move(before)});
  } else {
    *same = {std::move(sent), std::move(before)};
  }
}

std::vector<LastEvents::Event> LastEvents::again() const {
  std::vector<const Sent*> due;
  for (const Last& last : last_) {
    due.push_back(last.sent.get());
    for (const auto& before : last.before)
      due.push_back(before.get());
  }
  std::sort(due.begin(), due.end(),
            [](const Sent* a, const Sent* b) { return a->order < b->order; });
  // Example: lap(a) gets order 0, time(b) 1, lap(c) 2. The entry for lap holds c and b, and the
  // entry for time holds b and a. Sorted, they give a, b, b, c. Dropping the repeated b leaves a,
  // b, c.
  due.erase(std::unique(due.begin(), due.end(),
                        [](const Sent* a, const Sent* b) { return a->order == b->order; }),
            due.end());
  std::vector<Event> events;
  events.reserve(due.size());
  for (const Sent* sent : due)
    events.push_back(sent->event);
  return events;
}

}  // namespace corvane::shell
