/*
 * Tests EventQueue, which hands each (label, event, payload) it is given to a delivery callback on
 * the thread that owns a GLib main context. The fixture builds its own context and MainThread, so
 * the test's thread is the main thread, and records every delivery along with a flag that is
 * raised if any of them ran on another thread. A send made on the main thread delivers before it
 * returns, while sends from a worker wait until the context is iterated. A main-thread send first
 * delivers whatever workers had queued. Payloads that are not JSON are refused, and emit_script is
 * checked to embed any event name as a parsable JSON string literal.
 */
#include "event_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::shell {
namespace {

using testing::ElementsAre;

// One call of the delivery callback; the defaulted equality lets ElementsAre match whole sequences
// of them.
struct Delivery {
  std::string label;
  std::string event;
  std::string payload;
  bool operator==(const Delivery&) const = default;
};

void PrintTo(const Delivery& d, std::ostream* os) {
  *os << "{" << d.label << ", " << d.event << ", " << d.payload << "}";
}

// The queue on a main thread of its own; this test's thread is that thread.
class EventQueueTest : public testing::Test {
 protected:
  // Dispatches what is already scheduled on the fixture's context without blocking (FALSE), and
  // stops once an iteration finds nothing to run.
  void run_pending() {
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
  }
  // The jthread is a temporary that joins at the end of its full expression, so every send has
  // returned, and payloads is still alive, before this method returns.
  void send_from_worker(const std::vector<std::string>& payloads) {
    std::jthread([&] {
      for (const std::string& payload : payloads)
        ASSERT_TRUE(queue_.send("overlay", "tick", payload));
    });
  }

  std::thread::id here_ = std::this_thread::get_id();
  // Declared before main_ and queue_ because members are built in declaration order and both of
  // those use the context.
  GMainContextPtr context_{g_main_context_new()};
  MainThread main_{context_.get()};
  std::vector<Delivery> delivered_;
  bool off_main_ = false;
  // Declared last, since its callback uses here_, delivered_ and off_main_, which must already
  // exist.
  EventQueue queue_{main_, [this](const std::string& label, const std::string& event,
                                  const std::string& payload) {
                      // The flag stays set once any single delivery has run off the fixture's
                      // thread.
                      off_main_ |= std::this_thread::get_id() != here_;
                      delivered_.push_back({label, event, payload});
                    }};
};

TEST_F(EventQueueTest, SentOnTheMainThreadArrivesBeforeSendReturns) {
  ASSERT_TRUE(queue_.send("overlay", "edit_mode", "true"));
  // An empty label is delivered as given.
  ASSERT_TRUE(queue_.send("", "new_data", "[]"));
  EXPECT_THAT(delivered_, ElementsAre(Delivery{"overlay", "edit_mode", "true"},
                                      Delivery{"", "new_data", "[]"}));
}

TEST_F(EventQueueTest, FromAWorkerTheyArriveOnTheMainThreadInTheOrderSent) {
  std::vector<std::string> payloads;
  for (int i = 0; i < 50; ++i)
    payloads.push_back(std::to_string(i));
  send_from_worker(payloads);
  // The worker has been joined, yet nothing arrives until the context runs.
  EXPECT_TRUE(delivered_.empty()) << "delivered off the main thread";

  run_pending();
  ASSERT_EQ(delivered_.size(), payloads.size());
  for (size_t i = 0; i < payloads.size(); ++i)
    EXPECT_EQ(delivered_[i], (Delivery{"overlay", "tick", payloads[i]}));
  EXPECT_FALSE(off_main_);
}

TEST_F(EventQueueTest, OnTheMainThreadEverythingSentBeforeGoesFirst) {
  send_from_worker({"1", "2"});
  // Queued: "1" and "2" from the worker; this send delivers them before its own "3".
  ASSERT_TRUE(queue_.send("overlay", "tick", "3"));
  EXPECT_THAT(delivered_,
              ElementsAre(Delivery{"overlay", "tick", "1"}, Delivery{"overlay", "tick", "2"},
                          Delivery{"overlay", "tick", "3"}));
  // The drain that the worker scheduled finds nothing left to send twice.
  run_pending();
  // The count stays at three after the drain that the worker scheduled.
  EXPECT_EQ(delivered_.size(), 3u);
}

TEST_F(EventQueueTest, OnlyJsonPayloadsGoIntoAScript) {
  // Refused: empty, cut short, not JSON, JSON followed by code, two values, and a single-quoted
  // string.
  for (const char* bad : {"", "{", "undefined", "1;alert(1)", "{\"a\":1} {}", "'text'"}) {
    auto sent = queue_.send("overlay", "tick", bad);
    ASSERT_FALSE(sent) << bad;
    EXPECT_EQ(sent.error().message, "the payload of the event tick is not JSON");
  }
  EXPECT_TRUE(delivered_.empty());
  // Whitespace around a single value is still accepted.
  for (const char* good : {"null", "[1,2]", "\"text\"", " {\"a\": -1.5e3} "})
    EXPECT_TRUE(queue_.send("overlay", "tick", good)) << good;
  EXPECT_EQ(delivered_.size(), 4u);
}

TEST(EmitScript, TheEventNameIsAStringLiteralWhateverItHolds) {
  struct Case {
    std::string event;
    std::string as_parsed;
  };
  const Case cases[] = {
      {"edit_mode", "edit_mode"},
      {"a\"b", "a\"b"},
      {"back\\slash", "back\\slash"},
      {"two\nlines", "two\nlines"},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
  };
  const std::string prefix = "window.__CORVANE__&&window.__CORVANE__.__emit(";
  const std::string suffix = ",{\"x\":1})";
  for (const Case& c : cases) {
    std::string script = emit_script(c.event, "{\"x\":1}");
    ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(suffix)) << script;
    // The literal is whatever lies between the fixed prefix and suffix.
    std::string literal =
        script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
    // With exceptions off, a parse failure gives a discarded value instead of throwing, and
    // is_string then rejects it.
    auto parsed = nlohmann::json::parse(literal, nullptr, false);
    ASSERT_TRUE(parsed.is_string()) << literal;
    EXPECT_EQ(parsed.get<std::string>(), c.as_parsed);
  }
}

}  // namespace
}  // namespace corvane::shell
