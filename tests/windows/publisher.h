#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Runs page_publisher.exe, which publishes a static and a graphics page the way the simulator does:
// car "bmw_m4_gt3" on "monza"; packet 4711, the given status, best 108123, estimated 109456 and
// the valid-lap flag 0x01010101.
namespace windows_test {

// A second process that publishes both pages for as long as the object lives.
class Publisher {
 public:
  Publisher(const std::wstring& tag, int32_t status)
      : static_name_(L"Local\\corvane_test_static_" + tag),
        graphics_name_(L"Local\\corvane_test_graphics_" + tag) {
    std::wstring ready = L"Local\\corvane_test_ready_" + tag;
    std::wstring done = L"Local\\corvane_test_done_" + tag;
    ready_ = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
    done_ = CreateEventW(nullptr, TRUE, FALSE, done.c_str());
    std::wstring command = L"page_publisher.exe " + static_name_ + L" " + graphics_name_ + L" " +
                           std::to_wstring(status) + L" " + ready + L" " + done;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_) != 0;
    if (started_) started_ = WaitForSingleObject(ready_, 30000) == WAIT_OBJECT_0;
  }
  ~Publisher() {
    SetEvent(done_);
    if (process_.hProcess != nullptr) {
      WaitForSingleObject(process_.hProcess, 30000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(ready_);
    CloseHandle(done_);
  }
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  bool started() const { return started_; }
  std::string static_name() const { return narrow(static_name_); }
  std::string graphics_name() const { return narrow(graphics_name_); }

 private:
  static std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
  std::wstring static_name_, graphics_name_;
  HANDLE ready_ = nullptr, done_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

}  // namespace windows_test
