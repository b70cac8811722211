#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.h"
#include "shell_api.h"

namespace corvane::shell {

using SetupHook = std::function<ShellStatus(AppHandle&)>;
using WindowEventListener = std::function<void(const WindowEvent&)>;
using CommandHandler =
    std::function<CommandAnswer(std::string_view name, const nlohmann::json& args, AppHandle&)>;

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

}  // namespace corvane::shell
