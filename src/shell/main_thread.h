#pragma once

#include <exception>
#include <functional>

namespace corvane::shell {

// Turns anything thrown into a fatal error, writing the panic line for those
// that are not fatal errors already.
std::exception_ptr as_fatal(std::exception_ptr error);

// The main thread's side of the border with GTK: every C callback runs our
// code through `guarded`, and other threads hand work over with `post`.
class MainThread {
 public:
  MainThread() = default;
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  // No exception crosses into GTK. The first one becomes the fatal error that
  // stops the event loop; once there is one, no further work runs.
  void guarded(const std::function<void()>& work) noexcept;

  // Runs `work` guarded on the main thread; from any thread.
  void post(std::function<void()> work);

  // GTK's event loop, until a fatal error stops it.
  void run_loop();

  std::exception_ptr failure() const { return failure_; }

 private:
  bool loop_running_ = false;
  std::exception_ptr failure_;
};

// The process's main thread: the one that runs GTK.
MainThread& main_thread();

}  // namespace corvane::shell
