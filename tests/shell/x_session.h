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
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
      for (const auto& [name, value] : env)
        setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> args;
      for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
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

// A private X server (Xvfb picks a free display itself) with openbox on it.
class XSession {
 public:
  XSession() {
    int fds[2];
    if (pipe(fds) != 0) return;
    xvfb_pid_ = fork();
    if (xvfb_pid_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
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
    if (number.empty()) return;
    display_ = ":" + number;
    wm_pid_ = fork();
    if (wm_pid_ == 0) {
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      setenv("DISPLAY", display_.c_str(), 1);
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    eventually(
        [&] {
          return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        },
        std::chrono::seconds(15));
  }
  ~XSession() {
    for (pid_t pid : {wm_pid_, xvfb_pid_}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& display() const { return display_; }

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

 private:
  pid_t xvfb_pid_ = -1;
  pid_t wm_pid_ = -1;
  std::string display_;
};
