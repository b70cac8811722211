/*
 * Records what the code under test asks of the window shell instead of doing it. Emitted events go
 * into `sent`, built windows into `windows` and their builders into `built`, spawned tasks into
 * `spawned`, and each window setter call into that window's `calls`. Tests read these public
 * members or drain `sent` with take_sent, and set `fail_emits`, `fail_build` or a window's
 * `failing_setter` to make a call return a ShellError. The constructor registers `app_state` in
 * the state store, so code that reaches the AppState through state() gets this object's;
 * store_connection then fills its database slot from the record file under the current HOME.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell_api.h"
#include "state.h"

// A recording stand-in for the window shell.
class FakeApp : public corvane::AppHandle {
 public:
  // One emitted event; the defaulted equality lets a test compare a whole list of them with an
  // expected list.
  struct Sent {
    std::string target;  // a label, or "*" for every window
    std::string event;
    std::string payload;
    bool operator==(const Sent&) const = default;
  };

  class FakeWindow : public corvane::Window {
   public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    corvane::ShellStatus set_ignore_cursor_events(bool v) override {
      return record("ignore_cursor_events", v ? "true" : "false");
    }
    corvane::ShellStatus set_decorations(bool v) override {
      return record("decorations", v ? "true" : "false");
    }
    corvane::ShellStatus set_always_on_top(bool v) override {
      return record("always_on_top", v ? "true" : "false");
    }
    corvane::ShellStatus set_title(std::string_view v) override {
      return record("title", std::string(v));
    }
    // Every setter call in order as (name, value), with booleans written as "true" or "false".
    std::vector<std::pair<std::string, std::string>> calls;
    std::string failing_setter;  // name of a setter that reports an error

   private:
    // The call is logged before the failure check, so a refused setter still shows in `calls`;
    // with failing_setter set to "title", set_title is recorded and then fails with "title
    // refused".
    corvane::ShellStatus record(std::string name, std::string value) {
      calls.emplace_back(name, value);
      if (name == failing_setter)
        return corvane::unexpected(corvane::ShellError{name + " refused"});
      return {};
    }
    std::string label_;
  };

  // Without this registration, lookups through state() would not find `app_state`.
  FakeApp() { state_.manage(app_state); }

  corvane::StateStore& state() override { return state_; }

  // Prepares the record file under the current HOME and stores the working
  // connection in the state, as the setup hook does.
  bool store_connection() {
    // Both calls work on the record file of whatever HOME is set now; a failed opening becomes a
    // test failure carrying the error's description.
    corvane::init_database();
    auto connection = corvane::open_connection();
    if (!connection) {
      ADD_FAILURE() << connection.error().describe();
      return false;
    }
    auto db = app_state->db.lock();
    if (!db) {
      ADD_FAILURE() << "the database lock is poisoned";
      return false;
    }
    **db = std::move(connection).value();
    return true;
  }

  corvane::ShellStatus emit_to(std::string_view label, std::string_view event,
                               std::string payload) override {
    // emit_to and emit_all share mutex_ with take_sent, so recording and draining do not
    // interleave; with fail_emits set, the event is refused and not recorded.
    std::lock_guard lock(mutex_);
    if (fail_emits) return corvane::unexpected(corvane::ShellError{"emit refused"});
    sent.push_back({std::string(label), std::string(event), std::move(payload)});
    return {};
  }

  corvane::ShellStatus emit_all(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    if (fail_emits) return corvane::unexpected(corvane::ShellError{"emit refused"});
    sent.push_back({"*", std::string(event), std::move(payload)});
    return {};
  }

  // Linear search over the windows built so far; the first label match wins and an unknown label
  // gives nullptr.
  std::shared_ptr<corvane::Window> get_window(std::string_view label) override {
    for (auto& w : windows) {
      if (w->label() == label) return w;
    }
    return nullptr;
  }

  corvane::Expected<std::shared_ptr<corvane::Window>, corvane::ShellError> build_window(
      const corvane::WindowBuilder& builder) override {
    // The builder is kept even when the build is refused, so a test can still check what was asked
    // for; a refused build adds no window.
    built.push_back(builder);
    if (fail_build) return corvane::unexpected(corvane::ShellError{"build refused"});
    auto w = std::make_shared<FakeWindow>(builder.label);
    windows.push_back(w);
    return std::shared_ptr<corvane::Window>(w);
  }

  // Kept, not run: a test decides whether and how to run a spawned task.
  void spawn(std::function<void()> task) override { spawned.push_back(std::move(task)); }

  // Returns the recorded events and leaves `sent` empty, so each check sees only what was emitted
  // after the previous one.
  std::vector<Sent> take_sent() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent, {});
  }

  std::shared_ptr<corvane::AppState> app_state = std::make_shared<corvane::AppState>();
  std::vector<Sent> sent;
  bool fail_emits = false;
  bool fail_build = false;
  // Shared with the pointers handed out, so a test can inspect a window's calls while the code
  // under test still holds it.
  std::vector<std::shared_ptr<FakeWindow>> windows;
  std::vector<corvane::WindowBuilder> built;
  std::vector<std::function<void()>> spawned;

 private:
  corvane::StateStore state_;
  std::mutex mutex_;
};
