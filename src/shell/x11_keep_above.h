#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane::shell {

// Keeps one override-redirect window above every managed window: window
// managers restack their frames without regard to it, and a focused
// full-screen window is raised over everything they know. Watches the root
// window's children on a connection of its own (errors come back as values
// there instead of through Xlib's process-wide handler) and restacks the
// window just above the highest managed window that got over it; other
// override-redirect windows (menus, tooltips) keep their place.
class X11KeepAbove {
 public:
  // Nothing when the display cannot be reached.
  static std::unique_ptr<X11KeepAbove> watch(const std::string& display_name, uint32_t window);
  ~X11KeepAbove();
  X11KeepAbove(const X11KeepAbove&) = delete;
  X11KeepAbove& operator=(const X11KeepAbove&) = delete;

  // Restacks now if a managed window is above.
  void check();

 private:
  struct Connection;
  X11KeepAbove(std::unique_ptr<Connection> connection, uint32_t window);
  void read_events();

  std::unique_ptr<Connection> connection_;
  uint32_t window_;
  unsigned source_ = 0;
  unsigned retry_source_ = 0;
  // A manager that keeps raising its own window over ours would otherwise
  // make both restack as fast as the server lets them.
  std::chrono::steady_clock::time_point window_start_{};
  int restacks_in_window_ = 0;
};

}  // namespace corvane::shell
