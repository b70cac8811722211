#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command_router.h"
#include "config.h"
#include "event_queue.h"
#include "gobject_ptr.h"
#include "gtk_shell.h"
#include "shell_api.h"
#include "shell_window.h"

namespace corvane::shell {

// The running shell, as the program's code sees it. Lives until the process
// ends; made and started by Builder::run on the main thread.
class GtkApp final : public AppHandle, private WindowOwner {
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

 private:
  friend class Builder;

  void window_event(WindowEvent::Kind kind, const std::string& label) override;
  void window_gone(const std::string& label) override;
  CommandAnswer call_command(const std::string& page_uri, const nlohmann::json& message) override;
  void page_given_up(const std::string& label) override;

  ShellStatus create_window(const WindowConfig& window);
  void deliver(const std::string& label, const std::string& event, const std::string& payload);
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  StateStore state_;
  Config config_;
  std::vector<WindowEventListener> listeners_;
  CommandHandler handler_;
  std::thread::id main_thread_;
  // What every window shares: the one web context with our scheme and the
  // data folder, and the default icon.
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<GdkPixbuf> icon_;
  std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows_;  // main thread only
  EventQueue events_;
  bool said_given_up_ = false;
};

}  // namespace corvane::shell
