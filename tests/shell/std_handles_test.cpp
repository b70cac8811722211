// The real program started with its standard handles closed, as some launchers start it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

using namespace std::chrono_literals;

// The program with none of the descriptors 0, 1 and 2 open; killed when the object goes.
class StartedWithoutHandles {
 public:
  StartedWithoutHandles(const std::string& program, const std::map<std::string, std::string>& env) {
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env)
        setenv(name.c_str(), value.c_str(), 1);
      for (const char* name :
           {"WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        unsetenv(name);
      for (int fd : {0, 1, 2})
        close(fd);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~StartedWithoutHandles() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  StartedWithoutHandles(const StartedWithoutHandles&) = delete;
  StartedWithoutHandles& operator=(const StartedWithoutHandles&) = delete;

  pid_t pid() const { return pid_; }
  bool running() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;  // reaped: nothing to kill
    return pid_ > 0;
  }

  // What the running process's descriptor points at; empty when it is not open.
  std::string descriptor(int fd) const {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(
        "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd), ec);
    return ec ? std::string() : target.string();
  }

 private:
  pid_t pid_ = -1;
};

TEST(ClosedStandardHandles, GoToTheNullDeviceAndNoFileTakesTheirPlace) {
  XSession x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempHome home;
  e2e::sim_pages({"remove"});  // no simulator
  StartedWithoutHandles app(CORVANE_EXE,
                            {{"HOME", home.home().string()}, {"DISPLAY", x.display()}});
  ASSERT_GT(app.pid(), 0);
  // Both windows up: the shell, the record file and the telemetry task have opened what they open.
  ASSERT_TRUE(eventually([&] {
    return !x.window("Tarnel Corvane").empty() && !x.window("Overlay - Tarnel Corvane").empty();
  })) << "the program did not show its windows";
  ASSERT_TRUE(app.running());
  for (int fd : {0, 1, 2}) {
    EXPECT_EQ(app.descriptor(fd), "/dev/null") << "descriptor " << fd;
  }
}

}  // namespace
