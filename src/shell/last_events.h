#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::shell {

// What a page has been told, kept beside it in the shell: a page whose web
// process ended starts again from nothing, and most events are sent only
// when their value changes. Given again in the order sent, these leave the
// page showing what the events sent so far show: for each event the last one
// sent, and before it the last of each other event as it stood then, since
// what a page makes of an event may depend on what it heard before (a time's
// colour on whether the lap is valid).
class LastEvents {
 public:
  struct Event {
    std::string name;
    std::string payload;
    bool operator==(const Event&) const = default;
  };

  void sent(std::string_view name, std::string_view payload);
  // Some of what was sent, in the order sent.
  std::vector<Event> again() const;

 private:
  struct Sent {
    uint64_t order;
    Event event;
  };
  struct Last {
    std::shared_ptr<const Sent> sent;
    // The last of each other event when this one was sent.
    std::vector<std::shared_ptr<const Sent>> before;
  };
  std::vector<Last> last_;  // one for each name
  uint64_t next_order_ = 0;
};

}  // namespace corvane::shell
