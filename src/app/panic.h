#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

// What a fatal error carries to the panic hook.
struct PanicInfo {
  std::string message;
  std::source_location location;
};

// A fatal error in flight. Thrown only by `fatal`, after the panic hook has
// written its line; caught by the thread entry of the telemetry task and by main.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(PanicInfo info)
      : std::runtime_error(info.message), location_(info.location) {}
  const std::source_location& location() const { return location_; }

 private:
  std::source_location location_;
};

// Writes "Panic: ", the debug rendering of `info` and a newline to standard
// error, under one lock so that two fatal errors never mix their lines.
void panic_hook(const PanicInfo& info);

// The debug rendering that panic_hook writes after "Panic: ".
std::string render_panic_info(const PanicInfo& info);

// Reports a fatal error through panic_hook and ends the current holder by
// unwinding; locks held on the way out are marked poisoned.
[[noreturn]] void fatal(std::string message,
                        std::source_location location = std::source_location::current());

}  // namespace corvane
