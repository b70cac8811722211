#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "config.h"
#include "gobject_ptr.h"
#include "last_events.h"
#include "overlay_surface.h"
#include "restart_budget.h"
#include "shell_api.h"

namespace corvane::shell {

// A web process that ends this often within this long is not started again.
inline constexpr int kWebProcessEndsAtMost = 5;
inline constexpr std::chrono::seconds kWebProcessEndsWithin{10};

// The refusal of a window change made off the main thread.
ShellError off_main_thread_error();

// What a window reports to the application that holds it. Main thread only.
class WindowOwner {
 public:
  virtual void window_event(WindowEvent::Kind kind, const std::string& label) = 0;
  // The window is destroyed; the owner lets go of it, which may free it.
  virtual void window_gone(const std::string& label) = 0;
  virtual CommandAnswer call_command(const std::string& page_uri,
                                     const nlohmann::json& message) = 0;
  // The window's web process keeps ending: its page is not loaded again.
  virtual void page_given_up(const std::string& label) = 0;

 protected:
  ~WindowOwner() = default;
};

// One window with its web view. Main thread only.
class ShellWindow final : public Window {
 public:
  // Builds the window and its web view in `context`, with the bridge, as
  // `config` says; nothing shows until `open`. With `related`, the new view
  // shares that view's web process.
  static std::shared_ptr<ShellWindow> create(WindowOwner& owner, const WindowConfig& config,
                                             WebKitWebContext* context,
                                             WebKitWebView* related = nullptr);

  // Holds references of its own to the three.
  ShellWindow(WindowOwner& owner, std::string label, GtkWidget* window, WebKitWebView* view,
              WebKitUserContentManager* content, std::unique_ptr<OverlaySurface> surface = nullptr,
              bool over_others = false);
  ~ShellWindow() override { disconnect(); }
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // Loads the window's page and shows it as `config` says.
  void open(const WindowConfig& config);

  const std::string& label() const override { return label_; }
  ShellStatus set_ignore_cursor_events(bool ignore) override;
  ShellStatus set_decorations(bool decorations) override;
  ShellStatus set_always_on_top(bool on_top) override;
  ShellStatus set_title(std::string_view title) override;

  WebKitWebView* view() const { return view_.get(); }

  // Hands an event to the page once its document can take it: until the
  // page's bridge says it is ready, events wait, the oldest dropped beyond a
  // bound. A page loaded again after its web process ended is given what
  // leaves it showing what the events sent so far show.
  void deliver(const std::string& event, const std::string& payload);

 private:
  ShellStatus usable() const;
  void connect();
  void closed();
  void disconnect();
  void page_ready();
  void web_process_ended();
  void load_again();
  void page_drawn(const nlohmann::json& rects, const nlohmann::json& follow,
                  const nlohmann::json& from, const nlohmann::json& pointer);
  void evaluate(const std::string& script);

  WindowOwner& owner_;
  std::string label_;
  GObjectPtr<GtkWidget> window_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitUserContentManager> content_;
  std::unique_ptr<OverlaySurface> surface_;
  // A transparent window over other programs: hidden once its page is given
  // up, since what it showed last would stay over them.
  bool over_others_ = false;
  std::thread::id main_thread_ = std::this_thread::get_id();
  bool alive_ = true;
  bool ready_ = false;  // the current document's bridge has said so
  std::deque<std::string> waiting_;
  std::string page_;  // the address of the window's page
  LastEvents sent_;
  // After its web process ended the page is given sent_ once it is ready,
  // instead of what waited.
  bool give_again_ = false;
  RestartBudget restarts_;
  unsigned load_again_source_ = 0;
  int x_ = -1, y_ = -1, width_ = -1, height_ = -1;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer data);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data);
};

}  // namespace corvane::shell
