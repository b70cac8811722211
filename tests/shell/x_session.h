#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "x_desktop.h"

// In a child that has just forked: sets `env` and runs `argv`, or ends with 127.
[[noreturn]] inline void exec_child(const std::vector<std::string>& argv,
                                    const std::map<std::string, std::string>& env) {
  for (const auto& [name, value] : env)
    setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// A child process with pipes on its three standard handles. Killed (by its own
// pid) if still running when the object goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::vector<std::string>& unset = {}) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        close(fd);
      for (const auto& name : unset)
        unsetenv(name.c_str());
      exec_child(argv, env);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void write_line(const std::string& line) {
    std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) < 0) perror("write");
  }
  // Reads what the child has written so far.
  void pump() {
    char buffer[65536];
    for (auto [fd, into] : {std::pair{out_, &out_text_}, std::pair{err_, &err_text_}}) {
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0)
        into->append(buffer, n);
    }
  }
  const std::string& out() {
    pump();
    return out_text_;
  }
  const std::string& err() {
    pump();
    return err_text_;
  }
  // The exit code, or nothing when it has not ended within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pump();
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
  std::optional<int> status_;
};

// Polls `ready` until it holds or `timeout` passes.
inline bool eventually(const std::function<bool()>& ready,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

// The X11 window managers the end-to-end tests run under; xfwm4 with its
// compositor off and on.
enum class Manager { kNone, kOpenbox, kXfwm4, kXfwm4Compositing, kFluxbox, kIcewm, kMutter, kKwin };

// A window manager, and xcompmgr beside one that does not composite itself;
// the program scaled by `scale` (GDK_SCALE) on a screen as many times larger.
struct Desktop {
  Manager manager = Manager::kOpenbox;
  bool xcompmgr = false;
  int scale = 1;
  bool operator==(const Desktop&) const = default;

  // Whether the manager composites by itself.
  bool manager_composites() const {
    return manager == Manager::kXfwm4Compositing || manager == Manager::kMutter ||
           manager == Manager::kKwin;
  }
  // Whether a compositing manager runs: the manager itself or xcompmgr.
  bool composited() const { return xcompmgr || manager_composites(); }
};

// A private X server (Xvfb picks a free display itself) with a desktop on it,
// openbox unless told otherwise. Ready once the manager manages windows and
// the compositing manager, if any, has taken its selection. Its screen is
// kWidth by kHeight of the program's pixels: the desktop's scale times as
// many of the server's.
class XSession {
 public:
  static constexpr int kWidth = 1280, kHeight = 800;

  explicit XSession(Desktop desktop = {}) : desktop_(desktop) {
    int fds[2];
    if (pipe(fds) != 0) return;
    xvfb_pid_ = fork();
    if (xvfb_pid_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      std::string screen = std::to_string(width()) + "x" + std::to_string(height()) + "x24";
      // No reset when the last client leaves: with no manager, the probes that
      // come and go would reset it under a client just connecting.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    while (poll(&p, 1, 15000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      failure_ = "Xvfb did not start";
      return;
    }
    display_ = ":" + number;
    // The managers write their first settings into a HOME of their own.
    char folder[] = "/tmp/corvane-desktop-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      failure_ = "no folder for the manager's HOME";
      return;
    }
    home_ = folder;
    if (desktop_.manager != Manager::kNone) start_manager();
    if (failure_.empty() && desktop_.xcompmgr) start_xcompmgr();
  }
  ~XSession() {
    for (pid_t group : {xcompmgr_pid_, wm_pid_})
      end_group(group);
    if (xvfb_pid_ > 0) {
      kill(xvfb_pid_, SIGTERM);
      waitpid(xvfb_pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& display() const { return display_; }
  const Desktop& desktop() const { return desktop_; }
  // The screen's size in the server's pixels.
  int width() const { return kWidth * desktop_.scale; }
  int height() const { return kHeight * desktop_.scale; }
  // Empty when the desktop came up; else what did not, with the manager's last words.
  const std::string& failure() const { return failure_; }

  // Runs a shell command against this display and gives its standard output.
  std::string run(const std::string& command) const {
    std::string full = "DISPLAY=" + display_ + " " + command + " 2>/dev/null";
    std::string out;
    if (FILE* f = popen(full.c_str(), "r")) {
      std::array<char, 4096> buffer;
      size_t n;
      while ((n = fread(buffer.data(), 1, buffer.size(), f)) > 0)
        out.append(buffer.data(), n);
      pclose(f);
    }
    return out;
  }

  // The client window with exactly this title, as a decimal id.
  std::string window(const std::string& title) const {
    std::string ids = run("xdotool search --name '^" + title + "$'");
    return ids.substr(0, ids.find('\n'));
  }

  // Starts or stops xcompmgr while the desktop runs; whether it took or gave
  // up the compositor selection.
  bool set_xcompmgr(bool running) {
    if (running) {
      if (xcompmgr_pid_ <= 0) start_xcompmgr();
      return xcompmgr_pid_ > 0 && x11::selection_owned(display_, "_NET_WM_CM_S0");
    }
    end_group(xcompmgr_pid_);
    xcompmgr_pid_ = -1;
    return eventually([&] { return !x11::selection_owned(display_, "_NET_WM_CM_S0"); },
                      std::chrono::seconds(5));
  }

 private:
  // Runs `argv` in a process group of its own, so that what it starts (a
  // D-Bus daemon, xfconfd, kglobalaccel) ends with it; output goes to `log`.
  pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& log) const {
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      for (const char* name :
           {"WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
            "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"})
        unsetenv(name);
      setenv("DISPLAY", display_.c_str(), 1);
      setenv("HOME", home_.c_str(), 1);
      // No accessibility bus: one process tree less to start and to end.
      setenv("NO_AT_BRIDGE", "1", 1);
      exec_child(argv, env);
    }
    return pid;
  }

  void start_manager() {
    // xfwm4 reads its settings through xfconfd, mutter and kwin need a session
    // bus: each gets a private one that ends with it.
    const std::vector<std::string> bus{"dbus-run-session", "--"};
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    switch (desktop_.manager) {
      case Manager::kNone:
        return;
      case Manager::kOpenbox:
        argv = {"openbox", "--sm-disable"};
        break;
      case Manager::kXfwm4:
        argv = bus;
        argv.insert(argv.end(), {"xfwm4", "--compositor=off"});
        break;
      case Manager::kXfwm4Compositing:
        argv = bus;
        argv.insert(argv.end(), {"xfwm4", "--compositor=on"});
        break;
      case Manager::kFluxbox: {
        // It writes its default settings into the empty HOME, but the default
        // style's wallpaper would pop up a message that no wallpaper setter
        // is installed, a window over the middle of the screen. "unset" sets
        // no wallpaper at all; "none" still asks the setter.
        std::filesystem::create_directories(home_ + "/.fluxbox");
        if (FILE* f = std::fopen((home_ + "/.fluxbox/overlay").c_str(), "w")) {
          std::fputs("background: unset\n", f);
          std::fclose(f);
        }
        argv = {"fluxbox"};
        break;
      }
      case Manager::kIcewm:
        argv = {"icewm"};
        break;
      case Manager::kMutter:
        argv = bus;
        argv.insert(argv.end(), {"mutter", "--x11", "--replace", "--sm-disable"});
        break;
      case Manager::kKwin:
        argv = bus;
        argv.insert(argv.end(), {"kwin_x11", "--replace"});
        env["QT_QPA_PLATFORM"] = "xcb";
        break;
    }
    const std::string log = home_ + "/manager.log";
    wm_pid_ = spawn(argv, env, log);
    // Managing: the root's substructure redirect is taken and the EWMH check
    // window is up; a compositing manager also owns the compositor selection.
    const bool up = eventually(
        [&] {
          return x11::redirect_taken(display_) &&
                 run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                     std::string::npos &&
                 (!desktop_.manager_composites() ||
                  x11::selection_owned(display_, "_NET_WM_CM_S0"));
        },
        std::chrono::seconds(30));
    if (!up) failure_ = argv_text(argv) + " did not come up:\n" + file_tail(log);
  }

  void start_xcompmgr() {
    const std::string log = home_ + "/xcompmgr.log";
    xcompmgr_pid_ = spawn({"xcompmgr"}, {}, log);
    if (!eventually([&] { return x11::selection_owned(display_, "_NET_WM_CM_S0"); },
                    std::chrono::seconds(15)))
      failure_ = "xcompmgr did not take _NET_WM_CM_S0:\n" + file_tail(log);
  }

  // A group that does not end on SIGTERM within a few seconds is killed.
  static void end_group(pid_t group) {
    if (group <= 0) return;
    kill(-group, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(group, nullptr, WNOHANG) == group) break;
      if (i == 99) {
        kill(-group, SIGKILL);
        waitpid(group, nullptr, 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Helpers that outlive the leader.
    kill(-group, SIGKILL);
  }

  static std::string argv_text(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv)
      out += (out.empty() ? "" : " ") + a;
    return out;
  }

  static std::string file_tail(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      std::array<char, 4096> buffer;
      size_t n;
      while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
        text.append(buffer.data(), n);
      std::fclose(f);
    }
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
  }

  Desktop desktop_;
  pid_t xvfb_pid_ = -1;
  pid_t wm_pid_ = -1;
  pid_t xcompmgr_pid_ = -1;
  std::string display_;
  std::string home_;
  std::string failure_;
};
