// The program as main() starts it, plus a probe for the end-to-end tests: each
// line on standard input ("<label>\t<async function body>") is evaluated in
// the web view of that window, and the answer is written as one line
// "@probe ok <json>" or "@probe err <text>". Every command call is reported as
// "@command <name> ok|rejected". "@rss" and "@elapsed" report the resident
// memory and the time since start; "@fatal" raises a fatal error in a callback
// on the main thread; "@burst" sends 200 events to the overlay from a worker.
// Every navigation a web view asks about is reported once decided, as
// "@policy refused|allowed <address>" ("unwatched" for a view the probe does not follow).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "dispatch.h"
#include "gobject_ptr.h"
#include "gtk_shell.h"
#include "main_thread.h"
#include "panic.h"
#include "setup.h"
#include "shell_window.h"
#include "state.h"

namespace {

const auto started = std::chrono::steady_clock::now();

void say(const std::string& line) {
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

std::string resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return line.substr(6);
  }
  return "?";
}

// Runs `body` as an async function in the page of the window `label` and
// hands its JSON result (or the error text, with ok false) to `done` on the
// main thread.
void evaluate(corvane::AppHandle& app, const std::string& label, const std::string& body,
              std::function<void(bool ok, std::string result)> done) {
  auto* window = dynamic_cast<corvane::shell::ShellWindow*>(app.get_window(label).get());
  if (window == nullptr) {
    done(false, "no window labelled " + label);
    return;
  }
  using Done = std::function<void(bool, std::string)>;
  webkit_web_view_call_async_javascript_function(
      window->view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* raw_error = nullptr;
        corvane::shell::GObjectPtr<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                  &raw_error));
        corvane::shell::GErrorPtr error(raw_error);
        bool ok = value != nullptr;
        std::string text;
        if (ok) {
          corvane::shell::GCharPtr json(jsc_value_to_json(value.get(), 0));
          text = json ? json.get() : "null";
        } else {
          text = error ? error->message : "evaluation failed";
        }
        corvane::shell::main_thread().guarded([&] { (*done)(ok, std::move(text)); });
      },
      new Done(std::move(done)));
}

struct Probe {
  corvane::AppHandle* app;
  std::string pending;
};

// The navigation being decided: the hook runs before any handler, and the
// probe's own handler, connected after the shell's, is reached only when the
// shell let the navigation go on.
struct Navigation {
  std::string uri;
  bool watched = false;
  bool passed_on = false;
};
Navigation* deciding = nullptr;
std::set<WebKitWebView*> watched_views;

gboolean on_policy_asked(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
  auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  deciding = new Navigation{uri ? uri : "", watched_views.contains(view), false};
  // The emission ends before the main loop runs this: the shell has decided by then.
  g_idle_add_once(
      [](gpointer data) {
        std::unique_ptr<Navigation> navigation(static_cast<Navigation*>(data));
        if (deciding == navigation.get()) deciding = nullptr;
        const char* verdict = !navigation->watched    ? "unwatched "
                              : navigation->passed_on ? "allowed "
                                                      : "refused ";
        say(std::string("@policy ") + verdict + navigation->uri);
      },
      deciding);
  return TRUE;
}

gboolean on_policy_passed_on(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType type,
                             gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && deciding != nullptr)
    deciding->passed_on = true;
  return FALSE;
}

void watch_navigations(corvane::AppHandle& app) {
  g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                             on_policy_asked, nullptr, nullptr);
  for (const char* label : {"main", "overlay"}) {
    if (auto* window = dynamic_cast<corvane::shell::ShellWindow*>(app.get_window(label).get())) {
      g_signal_connect(window->view(), "decide-policy", G_CALLBACK(on_policy_passed_on), nullptr);
      watched_views.insert(window->view());
    }
  }
}

gboolean on_stdin(gint fd, GIOCondition, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return G_SOURCE_REMOVE;
  probe->pending.append(buffer, static_cast<size_t>(n));
  size_t end;
  while ((end = probe->pending.find('\n')) != std::string::npos) {
    std::string line = probe->pending.substr(0, end);
    probe->pending.erase(0, end + 1);
    if (line == "@rss") {
      say("@probe ok \"" + resident_kib() + "\"");
      continue;
    }
    if (line == "@elapsed") {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count();
      say("@probe ok " + std::to_string(ms));
      continue;
    }
    if (line == "@fatal") {
      // A fatal error inside a GTK callback on the main thread.
      corvane::shell::post_to_main([] { corvane::fatal("probe: fatal error on the main thread"); });
      continue;
    }
    if (line == "@burst") {
      // 200 events from a worker thread, each to the overlay in turn.
      corvane::AppHandle* app = probe->app;
      app->spawn([app] {
        for (int i = 0; i < 200; ++i)
          (void)app->emit_to("overlay", "probe_seq", std::to_string(i));
        say("@probe ok \"sent\"");
      });
      continue;
    }
    size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      say("@probe err no label");
      continue;
    }
    evaluate(*probe->app, line.substr(0, tab), line.substr(tab + 1), [](bool ok, std::string r) {
      say(std::string(ok ? "@probe ok " : "@probe err ") + r);
    });
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  corvane::install_panic_hook();
  try {
    corvane::shell::Builder builder;
    builder.manage(std::make_shared<corvane::AppState>());
    builder.setup([](corvane::AppHandle& app) {
      auto done = corvane::app_setup(app);
      // After the setup, which opens the overlay.
      watch_navigations(app);
      auto* probe = new Probe{&app, {}};
      g_unix_fd_add(STDIN_FILENO, G_IO_IN, on_stdin, probe);
      return done;
    });
    builder.on_window_event(corvane::exit_on_close);
    builder.invoke_handler(
        [](std::string_view name, const nlohmann::json& args, corvane::AppHandle& app) {
          auto answer = corvane::dispatch_command(name, args, app);
          say("@command " + std::string(name) + (answer ? " ok" : " rejected"));
          return answer;
        });
    auto error = std::move(builder).run(corvane::shell::generated_config());
    corvane::fatal("error while running the Corvane window shell: " + error.message);
  } catch (const corvane::FatalError&) {
    return 101;
  }
}
