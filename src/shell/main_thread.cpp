#include "main_thread.h"

#include <gtk/gtk.h>

#include <utility>

#include "panic.h"

namespace corvane::shell {

std::exception_ptr as_fatal(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const FatalError&) {
    return error;
  } catch (const std::exception& e) {
    PanicInfo info{e.what(), std::source_location::current()};
    panic_hook(info);
    return std::make_exception_ptr(FatalError(std::move(info)));
  } catch (...) {
    PanicInfo info{"an unknown exception", std::source_location::current()};
    panic_hook(info);
    return std::make_exception_ptr(FatalError(std::move(info)));
  }
}

namespace {

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::pair<MainThread*, std::function<void()>>*>(data);
  work->first->guarded(work->second);
  delete work;
  return G_SOURCE_REMOVE;
}

}  // namespace

void MainThread::guarded(const std::function<void()>& work) noexcept {
  if (failure_) return;
  try {
    work();
  } catch (...) {
    failure_ = as_fatal(std::current_exception());
    if (loop_running_) gtk_main_quit();
  }
}

void MainThread::post(std::function<void()> work) {
  g_idle_add(run_posted, new std::pair<MainThread*, std::function<void()>>(this, std::move(work)));
}

void MainThread::run_loop() {
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
}

MainThread& main_thread() {
  static MainThread main;
  return main;
}

}  // namespace corvane::shell
