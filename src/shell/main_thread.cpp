/*
 * Keeps exceptions from crossing into GTK. as_fatal turns anything thrown into a FatalError.
 * guarded keeps the first failure and quits the loop if it is running. post wraps work in an idle
 * source that runs it through guarded on the chosen context.
 */
#include "main_thread.h"

#include <gtk/gtk.h>

#include <utility>

#include "panic.h"

namespace corvane::shell {

std::exception_ptr as_fatal(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const FatalError&) {
    // An error that is already fatal is passed on as it is, so its panic line is not written
    // twice.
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

struct Posted {
  MainThread* main;
  std::function<void()> work;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  posted->main->guarded(posted->work);
  // The source is removed after one run; GLib then calls free_posted.
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<Posted*>(data);
}

}  // namespace

MainThread::MainThread(GMainContext* context)
    : context_(context != nullptr ? g_main_context_ref(context) : nullptr) {}

void MainThread::guarded(const std::function<void()>& work) noexcept {
  // After a failure any remaining work is skipped, even work posted before it.
  if (failure_) return;
  try {
    work();
  } catch (...) {
    failure_ = as_fatal(std::current_exception());
    // Before the loop runs there is nothing to quit; Builder::run checks failure() instead.
    if (loop_running_) gtk_main_quit();
  }
}

void MainThread::post(std::function<void()> work) {
  // Idle priority: input and redrawing go first; sources of one priority run
  // in the order they were attached.
  GSourcePtr source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT_IDLE);
  g_source_set_callback(source.get(), run_posted, new Posted{this, std::move(work)}, free_posted);
  // The context takes its own reference when the source is attached, so dropping ours at scope end
  // leaves the source pending.
  g_source_attach(source.get(), context_.get());
}

void MainThread::run_loop() {
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
}

MainThread& main_thread() {
  // Made on first use with a null context, which is GLib's default context.
  static MainThread main;
  return main;
}

void post_to_main(std::function<void()> work) {
  main_thread().post(std::move(work));
}

}  // namespace corvane::shell
