#pragma once

#include <glib.h>

#include <exception>
#include <functional>

#include "gobject_ptr.h"

namespace corvane::shell {

// Turns anything thrown into a fatal error, writing the panic line for those
// that are not fatal errors already.
std::exception_ptr as_fatal(std::exception_ptr error);

// The main thread's side of the border with GTK: every C callback runs our
// code through `guarded`, and other threads hand work over with `post`.
class MainThread {
 public:
  // `context`: where posted work runs; null for GLib's default context, the
  // one that GTK's loop runs.
  explicit MainThread(GMainContext* context = nullptr);
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  // No exception crosses into GTK. The first one becomes the fatal error that
  // stops the event loop; once there is one, no further work runs.
  void guarded(const std::function<void()>& work) noexcept;

  // Runs `work` guarded on the main thread, after the work posted before it;
  // from any thread. The work is freed with its source, whether it ran or not.
  void post(std::function<void()> work);

  // GTK's event loop, until a fatal error stops it.
  void run_loop();

  std::exception_ptr failure() const { return failure_; }

 private:
  GMainContextPtr context_;
  bool loop_running_ = false;
  std::exception_ptr failure_;
};

// The process's main thread: the one that runs GTK.
MainThread& main_thread();

// The one way to hand work to the main thread: main_thread().post.
void post_to_main(std::function<void()> work);

}  // namespace corvane::shell
