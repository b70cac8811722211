#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config.h"
#include "shell_api.h"

namespace corvane::shell {

using SetupHook = std::function<ShellStatus(AppHandle&)>;
using WindowEventListener = std::function<void(const WindowEvent&)>;
using CommandHandler =
    std::function<CommandAnswer(std::string_view name, const nlohmann::json& args, AppHandle&)>;

class GtkApp;

// What the program registers before the shell starts.
class Builder {
 public:
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state_.manage(std::move(value));
    return *this;
  }
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventListener listener);
  Builder& invoke_handler(CommandHandler handler);

  // Creates the configured windows, runs the setup hook, starts the updater and
  // runs the event loop on the calling thread. Returns only with the error of a
  // failed start; a fatal error on the main thread leaves it as FatalError.
  ShellError run(Config config) &&;

 private:
  StateStore state_;
  SetupHook setup_;
  std::vector<WindowEventListener> listeners_;
  CommandHandler handler_;
};

class ShellWindow;

// The running shell. Lives until the process ends.
class GtkApp final : public AppHandle {
 public:
  GtkApp(StateStore state, Config config, std::vector<WindowEventListener> listeners,
         CommandHandler handler);
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  StateStore& state() override { return state_; }
  ShellStatus emit_to(std::string_view label, std::string_view event, std::string payload) override;
  ShellStatus emit_all(std::string_view event, std::string payload) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Expected<std::shared_ptr<Window>, ShellError> build_window(const WindowBuilder& builder) override;
  void spawn(std::function<void()> task) override;

  // Runs `body` as an async function in the page of the window `label` and
  // hands its JSON result (or the error text, with ok false) to `done` on the
  // main thread.
  void evaluate(std::string_view label, std::string body,
                std::function<void(bool ok, std::string result)> done);

  // Runs `work` on the main thread; from any thread.
  void post(std::function<void()> work);

  // The border between GTK's C callbacks and our code: no exception crosses it.
  // A fatal error stops the event loop; run rethrows it on the main thread.
  void guarded(const std::function<void()>& work) noexcept;

  // Internals used by the window and scheme trampolines.
  const Config& config() const { return config_; }
  void window_event(WindowEvent::Kind kind, const std::string& label);
  void window_gone(const std::string& label);
  CommandAnswer call_command(const std::string& page_uri, const nlohmann::json& message);
  ShellStatus create_window(const WindowConfig& window);
  void start_loop();
  std::exception_ptr failure() const { return failure_; }

 private:
  struct Pending {
    std::string label;  // empty: every window
    std::string event;
    std::string payload;
  };
  ShellStatus enqueue(Pending pending);
  void drain();
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  StateStore state_;
  Config config_;
  std::vector<WindowEventListener> listeners_;
  CommandHandler handler_;
  std::thread::id main_thread_;
  struct Engine;
  std::unique_ptr<Engine> engine_;
  std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows_;  // main thread only
  std::mutex queue_mutex_;
  std::vector<Pending> queue_;
  bool drain_scheduled_ = false;
  bool loop_running_ = false;
  std::exception_ptr failure_;
};

// The script that every page gets at document start: window.__CORVANE__.
extern const char* const kBridgeScript;

}  // namespace corvane::shell
